// The state and strategy routes: catalogue, snapshot, detail, stored record, Expert Advisor
// download and rule export.
#include <zip.h>

#include <memory>

#include "common/fallos.hpp"
#include "generator/examen/detalle.hpp"
#include "generator/examen/exportar_reglas.hpp"
#include "server/estado.hpp"
#include "server/rutas_estado.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

// Wraps a JSON value as a reply with status 200 unless told otherwise. `ascii` restricts the
// written text to ASCII; the error reply of ruta_detalle is the one caller here that asks for it.
Respuesta json(const Json& j, int codigo = 200, bool ascii = false) {
    auto estilo = comun::EstiloJson::respuesta();
    estilo.ascii = ascii;
    return {codigo, textos::TIPO_JSON, comun::escribir_json(j, estilo)};
}

Respuesta no_hay() { return {404, textos::TIPO_JSON, textos::VACIO}; }

// The export ids name the files written: "G" and digits only.
bool id_valido(const std::string& id) {
    // The size test rejects a bare "G", and the search from position 1 rejects anything but digits
    // after it: "G12" passes, "G", "g12" and "G1/2" do not. So no separator or dot can reach a
    // file name.
    return id.size() > 1 && id[0] == 'G' && id.find_first_not_of("0123456789", 1) == std::string::npos;
}

const std::string BOM = "\xEF\xBB\xBF";

// Builds the archive in a growing libzip buffer, one entry per element of `archivos` (each needs
// "codigo" and "nombre"), then reads the finished bytes back into a string. Failures of libzip are
// thrown as ErrorValor.
std::string zip_en_memoria(const Json& archivos) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* fuente = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!fuente) throw comun::ErrorValor("no se pudo crear el ZIP");
    // The opened archive takes over one reference to the source and drops it in zip_close. This
    // extra reference keeps the buffer alive for the read below, and `guardia` releases it at the
    // end.
    zip_source_keep(fuente);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> guardia(fuente, zip_source_free);
    zip_t* z = zip_open_from_source(fuente, ZIP_TRUNCATE, &error);
    if (!z) throw comun::ErrorValor("no se pudo abrir el ZIP");
    // The contents must outlive zip_close, which reads them.
    std::vector<std::string> datos;
    // libzip keeps the raw data() pointers. Without the reserve, a growing vector could move short
    // strings, whose bytes lie inside the string object, and leave those pointers dangling.
    datos.reserve(archivos.size());
    for (const auto& a : archivos) {
        datos.push_back(BOM + a.at("codigo").get<std::string>());
        auto* s = zip_source_buffer(z, datos.back().data(), datos.back().size(), 0);
        const auto nombre = a.at("nombre").get<std::string>();
        // A repeated name replaces the earlier entry. Once added, the source belongs to the
        // archive; after a failed add it is still ours, hence the free below before the archive is
        // discarded.
        zip_int64_t i = s ? zip_file_add(z, nombre.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (i < 0) {
            if (s) zip_source_free(s);
            zip_discard(z);
            throw comun::ErrorValor("no se pudo añadir " + nombre + " al ZIP");
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 0);
    }
    // The entries are compressed and written here. A failed close leaves the archive open, so it
    // has to be discarded.
    if (zip_close(z) < 0) {
        zip_discard(z);
        throw comun::ErrorValor("no se pudo cerrar el ZIP");
    }
    zip_stat_t st;
    if (zip_source_stat(fuente, &st) < 0 || zip_source_open(fuente) < 0) throw comun::ErrorValor("ZIP ilegible");
    std::string out(static_cast<std::size_t>(st.size), '\0');
    const auto leidos = zip_source_read(fuente, out.data(), st.size);
    zip_source_close(fuente);
    if (leidos < 0) throw comun::ErrorValor("ZIP ilegible");
    out.resize(static_cast<std::size_t>(leidos));
    return out;
}

}  // namespace

Respuesta ruta_catalogo(const Peticion&) { return json(VECINOS().listado()); }

Respuesta ruta_estado(const Peticion&) { return json(estado()); }

Respuesta ruta_detalle(const Peticion& p) {
    Json d;
    try {
        d = generador::detalle(p.param("id"));
    } catch (...) {
        Json e = Json::object();
        e["error"] = comun::texto_fallo(std::current_exception());
        return json(e, 500, true);
    }
    return d.is_null() ? no_hay() : json(d);
}

// The refusal text is added to this request's own copy of the record, so it appears in the reply
// and not in the bank.
Respuesta ruta_estrategia(const Peticion& p) {
    auto x = estrategia_por_id(p.param("id"));
    if (!x) return no_hay();
    // The page says before the click why the Expert Advisor would be refused.
    const auto& negativa = VECINOS().negativa_ea;
    try {
        if (negativa)
            if (std::string texto = negativa(*x); !texto.empty()) (*x)["negativa_mt5"] = std::move(texto);
    } catch (const comun::Error&) {
        // A record the check cannot read gets its error at the download, as before.
    }
    return json(*x);
}

// An ill-formed id and an unknown one get the same 404. A refused export is still a 200, with the
// reason as plain text. Several files go out as a ZIP, a single one as it is.
Respuesta ruta_mt5(const Peticion& p) {
    const auto id = p.param("id");
    std::optional<Json> x;
    if (id_valido(id)) x = estrategia_por_id(id);
    if (!x) return {404, textos::TIPO_TEXTO, textos::NO_ENCONTRADA_ESTRATEGIA};
    const Json r = VECINOS().exportar_ea(*x);
    if (!comun::verdad(comun::valor_o(r, "ok", false)))
        return {200, textos::TIPO_TEXTO, comun::valor_o(r, "texto", "").get<std::string>()};
    const Json archivos = comun::valor_o(r, "archivos", Json::array());
    Respuesta out{200, textos::TIPO_DESCARGA, {}, {}};
    if (archivos.is_array() && archivos.size() > 1) {
        out.cuerpo = zip_en_memoria(archivos);
        out.adjunto = "Orvanta_" + id + "_cartera.zip";
    } else {
        out.cuerpo = BOM + r.at("codigo").get<std::string>();
        out.adjunto = r.at("nombre").get<std::string>();
    }
    return out;
}

// The id is checked first because the export writes files named after it.
Respuesta ruta_exportar(const Peticion& p) {
    const auto id = p.param("id");
    if (!id_valido(id)) return no_hay();
    auto r = generador::exportar(id);
    return r ? json(*r) : no_hay();
}

}  // namespace servidor

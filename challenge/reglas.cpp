/*
 * Supplies the rule list from the user's file, or from the templates when that file is absent or
 * unusable, and cleans and saves edited lists. Readers go through reglas_compartidas, which keeps
 * one parsed list behind a mutex and reads again only when the path or the file's fingerprint
 * changes. regla_por_id picks a record from that list or a given one, and firma reduces a record
 * to the values that decide its replay. validar_reglas returns a cleaned list without writing it;
 * guardar_reglas does the writing and drops the cached list.
 */
#include "challenge/reglas.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <set>
#include <sys/stat.h>

#include "challenge/errores.hpp"
#include "challenge/mensajes.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/texto_unicode.hpp"
#include "common/archivos.hpp"
#include "common/numeros.hpp"
#include "common/texto.hpp"
#include "common/utf8.hpp"

namespace fondeo {

namespace {

// An edited list is cut to its first 300 entries; entry 301 is neither checked nor kept.
constexpr std::size_t MAX_REGISTROS = 300;
constexpr std::size_t MAX_ID = 30;

// A usable rule list: a non-empty array whose items are all records carrying "empresa".
bool lista_usable(const Json& v) {
    // An empty array is unusable because regla_por_id falls back on the first record of the list.
    if (!v.is_array() || v.empty()) return false;
    for (const auto& r : v)
        if (!r.is_object() || !r.contains("empresa")) return false;
    return true;
}

const std::shared_ptr<const Json>& plantillas_compartidas() {
    static const std::shared_ptr<const Json> p = std::make_shared<const Json>(PLANTILLAS());
    return p;
}

// What identifies one version of the rule file on disk. Saves go through a new file renamed into
// place, so the file's identity changes with every save even within one clock tick.
struct Huella {
    // An absent file keeps all the defaults, so two looks at a missing file compare equal and the
    // cached templates stay in use.
    bool existe = false;
    std::uint64_t dispositivo = 0, nodo = 0;
    std::int64_t tamano = 0, segundos = 0, nanos = 0;
    bool operator==(const Huella&) const = default;
};

Huella huella(const std::filesystem::path& ruta) {
    Huella h;
#ifndef _WIN32
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return h;
    h.existe = true;
    h.dispositivo = static_cast<std::uint64_t>(st.st_dev);
    h.nodo = static_cast<std::uint64_t>(st.st_ino);
    h.tamano = static_cast<std::int64_t>(st.st_size);
#if defined(__APPLE__)
    h.segundos = st.st_mtimespec.tv_sec;
    h.nanos = st.st_mtimespec.tv_nsec;
#else
    h.segundos = st.st_mtim.tv_sec;
    h.nanos = st.st_mtim.tv_nsec;
#endif
#else
    // On this branch dispositivo and nodo stay zero, and nanos holds raw ticks of the file clock,
    // fit only for comparing for equality.
    std::error_code ec;
    auto tam = std::filesystem::file_size(ruta, ec);
    if (ec) return h;
    auto t = std::filesystem::last_write_time(ruta, ec);
    if (ec) return h;
    // Set only once both queries have succeeded, so a failure halfway looks the same as an absent
    // file.
    h.existe = true;
    h.tamano = static_cast<std::int64_t>(tam);
    h.nanos = static_cast<std::int64_t>(t.time_since_epoch().count());
#endif
    return h;
}

// An unreadable file, invalid UTF-8, broken JSON and an unusable list all end in the templates,
// without an error to the caller.
std::shared_ptr<const Json> leer_archivo(const std::filesystem::path& ruta) {
    auto texto = comun::leer_texto(ruta);
    if (!texto || !comun::utf8_valido(*texto)) return plantillas_compartidas();
    std::string_view t = *texto;
    // A leading byte order mark is skipped because it is not part of the JSON text. The view
    // points into texto, which must outlive the parse.
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    auto valor = comun::probar_json(t);
    if (!valor || !lista_usable(*valor)) return plantillas_compartidas();
    return std::make_shared<const Json>(std::move(*valor));
}

// cerrojo guards the other three fields. A null lista means nothing is cached, whatever ruta and
// huella hold.
struct Memoria {
    std::mutex cerrojo;
    std::filesystem::path ruta;
    Huella huella;
    std::shared_ptr<const Json> lista;
};

Memoria& memoria() {
    static Memoria m;
    return m;
}

// ---------------------------------------------------------------- cleaning of an edited list

struct Rechazo {};  // a value that cannot be converted

// Only null and "" count as blank. A string of spaces does not, so in a numeric field it is
// refused rather than read as 0.
bool vacio(const Json& v) { return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()); }

// The text a dynamic language prints for a value.
std::string a_texto(const Json& v) { return comun::forma_texto(v); }

// std::from_chars does not accept a leading plus, so "+5" becomes "5". "+-5" and a lone "+" are
// left whole and then fail to parse.
std::string_view sin_signo_mas(std::string_view s) {
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    return s;
}

// Numbers from the page must be finite: NaN or infinity would pass the unbounded fields into the
// file and make every replay of the account meaningless.
double a_numero(const Json& v) {
    double x = 0;
    if (v.is_boolean()) {
        x = v.get<bool>() ? 1.0 : 0.0;
    } else if (v.is_number()) {
        x = v.get<double>();
    } else if (v.is_string()) {
        std::string_view s = sin_signo_mas(comun::recortar(v.get_ref<const std::string&>()));
        if (s.empty()) throw Rechazo{};
        auto r = std::from_chars(s.data(), s.data() + s.size(), x);
        // The whole text must be consumed: "12,5" stops at the comma and is refused instead of
        // becoming 12.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw Rechazo{};
    } else {
        throw Rechazo{};
    }
    // This test is also needed for strings, since std::from_chars reads "inf" and "nan" as valid
    // doubles.
    if (!std::isfinite(x)) throw Rechazo{};
    return x;
}

// A JSON number with decimals is cut toward zero, 4.9 to 4 and -4.9 to -4, but the string "4.9" is
// refused because integer parsing stops at the point.
std::int64_t a_entero(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) throw Rechazo{};
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        double x = v.get<double>();
        // The limit lies just under 2^63, about 9.22e18; casting a double beyond the range of
        // int64 is undefined.
        if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) throw Rechazo{};
        return static_cast<std::int64_t>(std::trunc(x));
    }
    if (v.is_string()) {
        std::string_view s = sin_signo_mas(comun::recortar(v.get_ref<const std::string&>()));
        std::int64_t n = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), n);
        if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) throw Rechazo{};
        return n;
    }
    throw Rechazo{};
}

// In these fields a blank means the account has no such rule and is kept as null. Elsewhere it
// becomes "" or 0, so a blank perdida_max turns into 0 and validar_reglas refuses it.
bool anulable(std::string_view campo) {
    return campo == "perdida_diaria" || campo == "bloqueo" || campo == "consistencia";
}

Json convertir(std::string_view campo, TipoCampo tipo, const Json& v) {
    if (vacio(v) && anulable(campo)) return Json();
    switch (tipo) {
        case TipoCampo::texto: return vacio(v) ? std::string() : a_texto(v);
        case TipoCampo::numero: return vacio(v) ? 0.0 : a_numero(v);
        case TipoCampo::entero: return vacio(v) ? std::int64_t{0} : a_entero(v);
    }
    return Json();
}

// Targets of zero or less are dropped, so [10, 0, 5] becomes [10, 5]. A blank item inside the
// array is refused, while a blank list gives an empty one, which validar_reglas then rejects.
Json convertir_fases(const Json& fases) {
    Json out = Json::array();
    if (vacio(fases) || (fases.is_array() && fases.empty())) return out;
    if (!fases.is_array()) throw Rechazo{};
    for (const auto& f : fases) {
        double x = a_numero(f);
        if (x > 0) out.push_back(x);
    }
    return out;
}

std::string id_limpio(const std::string& bruto, std::size_t posicion) {
    std::string id = limpiar_id(bruto, MAX_ID);
    return id.empty() ? "cuenta" + std::to_string(posicion) : id;
}

}  // namespace

// The lock is held through the read, so simultaneous callers wait for a single parse. Lists handed
// out earlier stay valid after a reload, because each holder shares ownership.
std::shared_ptr<const Json> reglas_compartidas() {
    auto ruta = ARCHIVO();
    auto& m = memoria();
    std::lock_guard<std::mutex> bloqueo(m.cerrojo);
    // The identity is taken before the read: a file replaced meanwhile is read again next call.
    Huella h = huella(ruta);
    if (m.lista && m.ruta == ruta && m.huella == h) return m.lista;
    m.lista = h.existe ? leer_archivo(ruta) : plantillas_compartidas();
    m.ruta = ruta;
    m.huella = h;
    return m.lista;
}

Json reglas() { return *reglas_compartidas(); }

Json regla_por_id(const std::string& rid, const Json& lista) {
    // Keeps the shared list alive while l points into it, even if another thread reloads the
    // cache.
    std::shared_ptr<const Json> actual;
    const Json* l = &lista;
    if (!lista.is_array() || lista.empty()) {
        actual = reglas_compartidas();
        l = actual.get();
    }
    std::string_view buscado = rid;
    // The comparison is with rid, not with the translated name, so an alias is followed once:
    // "apex" becomes "apex_50k" and goes no further.
    for (const auto& [viejo, nuevo] : ALIAS)
        if (viejo == rid) buscado = nuevo;
    for (const auto& r : *l) {
        if (!r.is_object()) continue;
        auto it = r.find("id");
        if (it != r.end() && it->is_string() && it->get_ref<const std::string&>() == buscado) return r;
    }
    // The list cannot be empty here: a given one was tested above, and the shared one is either
    // usable or the templates.
    return l->front();
}

Firma firma(const Json& r) {
    auto requerido = [&](const char* clave) -> const Json& {
        if (!r.is_object() || !r.contains(clave)) throw ErrorFondeo(std::string("la regla no tiene la clave \"") + clave + "\"");
        return r[clave];
    };
    auto opcional = [&](const char* clave) -> std::optional<double> {
        auto v = comun::valor_o(r, clave, Json());
        if (v.is_null()) return std::nullopt;
        return comun::numero(v, clave);
    };
    Firma f;
    for (const auto& x : requerido("fases")) f.fases.push_back(comun::numero(x, "fases"));
    f.perdida_max = comun::numero(requerido("perdida_max"), "perdida_max");
    f.perdida_diaria = opcional("perdida_diaria");
    auto arrastre = comun::valor_o(r, "arrastre", Json());
    if (!arrastre.is_null()) f.arrastre = arrastre.is_string() ? arrastre.get<std::string>() : a_texto(arrastre);
    f.bloqueo = opcional("bloqueo");
    f.consistencia = opcional("consistencia");
    // A missing dias_min counts as 0, while an explicit null stays unset, so the two give
    // different signatures.
    f.dias_min = r.contains("dias_min") ? opcional("dias_min") : std::optional<double>(0.0);
    return f;
}

// Stops at the first refusal and returns no partial list. Bad values come back as a message; only
// an entry that is not an object throws.
Validacion validar_reglas(const Json& lista) {
    if (!lista.is_array() || lista.empty()) return {Json(), std::string(mensajes::NINGUNA_EMPRESA)};
    Json salida = Json::array();
    std::set<std::string> ids;
    std::size_t cuenta = std::min(lista.size(), MAX_REGISTROS);
    for (std::size_t i = 0; i < cuenta; ++i) {
        const Json& r = lista[i];
        if (!r.is_object()) throw ErrorFondeo("la entrada " + std::to_string(i + 1) + " de la lista no es un registro");
        Json x = Json::object();
        try {
            for (const auto& [campo, tipo] : CAMPOS) {
                std::string clave(campo);
                x[clave] = convertir(campo, tipo, comun::valor_o(r, clave, Json()));
            }
            x["fases"] = convertir_fases(comun::valor_o(r, "fases", Json()));
        } catch (const Rechazo&) {
            // The name is taken from the raw record, because the failed conversion may have left x
            // without one.
            auto nombre = comun::valor_o(r, "nombre", Json());
            return {Json(), mensajes::revisa_numeros(nombre.is_null() ? std::string("?") : a_texto(nombre))};
        }
        std::string empresa(comun::recortar(x["empresa"].get<std::string>()));
        std::string programa(comun::recortar(x["programa"].get<std::string>()));
        std::string etiqueta(comun::recortar(x["cuenta"].get<std::string>()));
        double capital = x["capital"].get<double>();
        if (empresa.empty()) empresa = "Mi empresa";
        if (programa.empty()) programa = "Examen";
        // A capital of 50000 is divided to 50 before the K is added.
        if (etiqueta.empty()) etiqueta = comun::general(capital / 1000.0) + "K";
        x["empresa"] = empresa;
        x["programa"] = programa;
        x["cuenta"] = etiqueta;
        const auto& moneda = x["moneda"].get_ref<const std::string&>();
        if (moneda != "USD" && moneda != "EUR") x["moneda"] = "USD";
        std::string nombre = empresa + " · " + programa + " · " + etiqueta;
        // The name is rebuilt from the three cleaned parts, so an edited nombre has no effect on
        // the result.
        x["nombre"] = nombre;

        std::string id_bruto = x["id"].get<std::string>();
        std::string id = id_limpio(id_bruto.empty() ? nombre : id_bruto, salida.size() + 1);
        // Uniqueness is tested after cleaning, since two different raw ids can clean to the same
        // one and a lookup would find only the first.
        if (!ids.insert(id).second) return {Json(), mensajes::id_repetido(id)};
        x["id"] = id;

        if (x["fases"].empty()) return {Json(), mensajes::sin_fases(nombre)};
        if (!(capital >= 100 && capital <= 10'000'000)) return {Json(), mensajes::capital_fuera(nombre)};
        double perdida_max = x["perdida_max"].get<double>();
        if (!(perdida_max > 0) || perdida_max > 50) return {Json(), mensajes::perdida_fuera(nombre)};
        const auto& arrastre = x["arrastre"].get_ref<const std::string&>();
        if (arrastre != "no" && arrastre != "cierre") x["arrastre"] = "no";
        // The lock matters only with a trailing floor. Clearing it gives accounts that differ just
        // in a leftover lock the same signature.
        if (x["arrastre"] == "no") x["bloqueo"] = nullptr;
        salida.push_back(std::move(x));
    }
    return {std::move(salida), std::string()};
}

void guardar_reglas(const Json& lista) {
    // Writing a list that reads back as unusable would silently swap the user's rules for the
    // templates; refuse it instead.
    if (!lista_usable(lista)) throw ErrorFondeo("la lista de reglas está vacía o tiene entradas sin empresa");
    auto ruta = ARCHIVO();
    comun::escribir_archivo_json(ruta, lista, comun::EstiloJson::sangrado(1, false));
    auto& m = memoria();
    std::lock_guard<std::mutex> bloqueo(m.cerrojo);
    // Forces the next call to read the file again whatever its fingerprint says. If the write
    // throws, this is not reached and the cached list still matches the old file.
    m.lista.reset();
}

}  // namespace fondeo

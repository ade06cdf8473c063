/*
 * Reads and writes the bank and the test results, which live in two JSON files joined by strategy
 * id. Reading the bank lays the results over its entries, so callers see both as one record. Reads
 * that come before a rewrite go through leer_para_reescribir, which throws on a damaged file so
 * that it is not replaced by an empty one. Writes pass through escribir_con, where an installed
 * writer can take charge of them. Changes to a stored file hold its lock from the read to the
 * write, and results add an in-process mutex on top.
 */
#include "generator/banco/almacen.hpp"

#include <ctime>
#include <utility>

#include "common/plataforma.hpp"
#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, so it is ready even when another file's static
// initialisation calls in.
std::mutex& guarda_escritor() {
    static std::mutex m;
    return m;
}

Escritor& escritor_instalado() {
    static Escritor e;
    return e;
}

// Replaces only the first "%s" and leaves a text without one as it is; no other format mark is
// interpreted.
std::string con_ruta(std::string_view plantilla, const fs::path& ruta) {
    std::string texto(plantilla);
    auto donde = texto.find("%s");
    if (donde != std::string::npos) texto.replace(donde, 2, ruta.string());
    return texto;
}

const comun::EstiloJson& estilo_almacen() {
    static const comun::EstiloJson e = [] {
        comun::EstiloJson estilo;
        estilo.ascii = false;
        return estilo;
    }();
    return e;
}

// Month and year of a time written "%d/%m/%Y %H:%M": characters 3 to 9.
std::string mes_de(const Json& h) {
    // "05/03/2024 14:30" gives "03/2024". A value that is not a string is turned into text first,
    // so `true` gives "e", which matches no month.
    std::string texto = h.is_string() ? h.get<std::string>() : comun::escribir_json(h, estilo_almacen());
    // Without this guard substr would throw on a text shorter than three characters.
    if (texto.size() < 4) return {};
    return texto.substr(3, 7);
}

// Has to keep the same "mm/yyyy" shape that mes_de cuts out, since the two are compared as text.
std::string mes_local(std::chrono::system_clock::time_point ahora) {
    return comun::hora_local_texto(std::chrono::system_clock::to_time_t(ahora), "%m/%Y");
}

// Lays the stored test results over the bank entries; every entry must carry an id.
template <class Falla>
void poner_resultados(Json& b, const Json& r, const fs::path& ruta_banco) {
    // The whole bank is checked before anything is laid over it, so a throw leaves no entry half
    // updated. Falla lets each caller pick the exception: ErrorValor for plain reads, ErrorArchivo
    // before a rewrite.
    for (const Json& entrada : b)
        if (!entrada.is_object() || !entrada.contains("id")) throw Falla(con_ruta(textos::ENTRADA_SIN_ID, ruta_banco));
    superponer(
        b,
        [&](const std::string& id) {
            // The pointer handed back points into `r`, which must stay alive and unchanged until
            // superponer returns.
            const auto propio = r.find(id);
            return propio == r.end() ? nullptr : &*propio;
        },
        CLAVES_RESULTADOS);
}

}  // namespace

fs::path EXPORTADAS() { return rutas::USUARIO() / "exportadas"; }

// Guards changes to the results within this process. It is not recursive, so code already holding
// it must call guardar_resultado_bajo_cerrojo and not guardar_resultado.
std::mutex& CERROJO_R() {
    static std::mutex m;
    return m;
}

std::mutex& CERROJO() {
    static std::mutex m;
    return m;
}

Json leer(const fs::path& ruta, Json defecto) { return comun::leer_json_o(ruta, std::move(defecto)); }

std::string texto_almacen(const Json& datos) { return comun::escribir_json(datos, estilo_almacen()); }

// Writes directly, without consulting the installed writer; escribir is the route that does.
void escribir_propio(const fs::path& ruta, const Json& datos) { comun::escribir_atomico(ruta, texto_almacen(datos)); }

void fijar_escritor(Escritor escritor) {
    std::lock_guard guarda(guarda_escritor());
    escritor_instalado() = std::move(escritor);
}

namespace {

// With a writer installed, the file is written only if that writer calls `escritura`.
void escribir_con(const fs::path& ruta, const std::function<void()>& escritura) {
    Escritor e;
    {
        // The writer is copied under the mutex and called outside it, so a slow write does not
        // hold up other threads and the writer may itself call fijar_escritor.
        std::lock_guard guarda(guarda_escritor());
        e = escritor_instalado();
    }
    if (e)
        e(ruta, escritura);
    else
        escritura();
}

}  // namespace

void escribir(const fs::path& ruta, const Json& datos) {
    // The closure refers to this call's arguments, so a writer must run it before returning and
    // must not keep it for later.
    escribir_con(ruta, [&] { escribir_propio(ruta, datos); });
}

void escribir_texto(const fs::path& ruta, const std::string& texto) {
    escribir_con(ruta, [&] { comun::escribir_atomico(ruta, texto); });
}

// Returns whether any entry ended up different. `cambiada` is optional and runs once per altered
// entry, after all its keys are in place.
bool superponer(Json& banco, const FuenteResultados& fuente, std::span<const std::string_view> claves,
                const std::function<void(const std::string& id)>& cambiada) {
    bool cambio = false;
    for (Json& entrada : banco) {
        const auto id = entrada.find("id");
        if (id == entrada.end() || !id->is_string()) continue;
        // A copy: a key added below may move the entry's members, the id among them.
        const std::string nombre = id->get<std::string>();
        const Json* propio = fuente(nombre);
        if (!propio || !propio->is_object()) continue;
        bool esta = false;
        for (const std::string_view clave : claves) {
            const auto valor = propio->find(clave);
            // Absent or falsy results are passed over, so an overlay can add or replace a value
            // but does not blank out one the entry already has.
            if (valor == propio->end() || !comun::verdad(*valor)) continue;
            const auto actual = entrada.find(clave);
            // The comparison has to come before the assignment, which would make both sides equal
            // and may also invalidate `actual`.
            if (actual == entrada.end() || *actual != *valor) esta = true;
            entrada[std::string(clave)] = *valor;
        }
        if (esta && cambiada) cambiada(nombre);
        cambio = cambio || esta;
    }
    return cambio;
}

Json leer_banco() {
    fs::path ruta_banco = BANCO();
    Json b = leer(ruta_banco, Json::array());
    if (!b.is_array()) throw comun::ErrorValor(con_ruta(textos::BANCO_NO_LISTA, ruta_banco));
    poner_resultados<comun::ErrorValor>(b, leer_resultados(), ruta_banco);
    return b;
}

// Stricter than leer_banco: damage in either file throws, because a bank overlaid with missing
// results could otherwise be written back as if complete.
Json leer_banco_para_reescribir() {
    const fs::path ruta_banco = BANCO(), ruta_resultados = RESULTADOS();
    Json b = leer_para_reescribir(ruta_banco, Json::array());
    if (!b.is_array()) throw comun::ErrorArchivo(con_ruta(textos::BANCO_NO_LISTA, ruta_banco));
    const Json r = leer_para_reescribir(ruta_resultados, Json::object());
    if (!r.is_object()) throw comun::ErrorArchivo(con_ruta(textos::RESULTADOS_NO_REGISTRO, ruta_resultados));
    poner_resultados<comun::ErrorArchivo>(b, r, ruta_banco);
    return b;
}

Json leer_resultados() {
    Json r = leer(RESULTADOS(), Json::object());
    if (!r.is_object()) throw comun::ErrorValor(con_ruta(textos::RESULTADOS_NO_REGISTRO, RESULTADOS()));
    return r;
}

Json leer_para_reescribir(const fs::path& ruta, Json vacio) {
    auto lectura = comun::leer_archivo_json(ruta);
    switch (lectura.estado) {
        case comun::EstadoLectura::ausente: return vacio;
        case comun::EstadoLectura::danado: throw comun::ErrorArchivo(con_ruta(textos::ARCHIVO_DANADO, ruta));
        case comun::EstadoLectura::ok: break;
    }
    // The explicit move is needed because a returned member, unlike a whole local variable, would
    // be copied.
    return std::move(lectura.valor);
}

void escribir_banco(const Json& banco) {
    fs::path ruta = BANCO();
    // The value read is discarded; the call is here for its exception, which stops the write when
    // the existing file is damaged.
    leer_para_reescribir(ruta, Json::array());
    escribir(ruta, banco);
}

void reescribir_banco(const std::function<void(Json& banco)>& cambio) {
    fs::path ruta = BANCO();
    // Held until the function ends, so no other holder of this lock can write between the read and
    // the write below. If `cambio` throws, the file stays as it was.
    auto candado = tareas::candado(ruta);
    // Read without the results overlay, so `cambio` sees the bank as stored and results are not
    // copied into its file.
    Json banco = leer_para_reescribir(ruta, Json::array());
    if (!banco.is_array()) throw comun::ErrorArchivo(con_ruta(textos::BANCO_NO_LISTA, ruta));
    cambio(banco);
    escribir(ruta, banco);
}

void guardar_resultado(const std::string& ident, const std::string& k, const Json& v) {
    std::lock_guard cerrojo(CERROJO_R());
    guardar_resultado_bajo_cerrojo(ident, k, v);
}

// The caller must already hold CERROJO_R. The order is mutex first, then file lock, as
// guardar_resultado does.
void guardar_resultado_bajo_cerrojo(const std::string& ident, const std::string& k, const Json& v) {
    fs::path ruta = RESULTADOS();
    auto candado = tareas::candado(ruta);
    Json r = leer_para_reescribir(ruta, Json::object());
    if (!r.is_object()) throw comun::ErrorArchivo(con_ruta(textos::RESULTADOS_NO_REGISTRO, ruta));
    // A new id creates a null member, which becomes an empty record below. `propio` is a reference
    // into `r`, so setting the key changes what gets written.
    Json& propio = r[ident];
    if (propio.is_null()) propio = Json::object();
    if (!propio.is_object()) throw comun::ErrorArchivo(con_ruta(textos::RESULTADOS_NO_REGISTRO, ruta));
    propio[k] = v;
    escribir(ruta, r);
}

int intentos_usados(std::chrono::system_clock::time_point ahora) {
    return intentos_usados(leer(RESULTADOS(), Json::object()), ahora);
}

int intentos_usados(const Json& r, std::chrono::system_clock::time_point ahora) {
    const std::string mes = mes_local(ahora);
    if (!r.is_object()) throw comun::ErrorValor(con_ruta(textos::RESULTADOS_NO_REGISTRO, RESULTADOS()));
    int n = 0;
    for (const Json& registro : r) {
        if (!registro.is_object()) continue;
        if (comun::verdad(comun::valor_o(registro, "no_cuenta", nullptr))) continue;
        // A record with no usable time keeps this empty text, which matches no month and is not
        // counted.
        Json h = "";
        Json reserva = comun::valor_o(registro, "reserva", nullptr);
        Json hora = comun::valor_o(reserva, "hora", nullptr);
        Json pedida = comun::valor_o(registro, "reserva_pedida", nullptr);
        // The time of the reserve itself wins over the time it was requested: requested
        // "31/03/2024 23:50" and run "01/04/2024 00:05" counts for April. Until there is such a
        // time, the request alone uses up an attempt.
        if (comun::verdad(reserva) && comun::verdad(hora))
            h = hora;
        else if (comun::verdad(pedida))
            h = pedida;
        if (mes_de(h) == mes) ++n;
    }
    return n;
}

int intentos_usados() { return intentos_usados(std::chrono::system_clock::now()); }

}  // namespace generador

// The state snapshot and the strategy lookup over the bank and its archives.
#include "server/estado.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include "challenge/reglas.hpp"
#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "common/utf8.hpp"
#include "generator/banco/admision.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/examen/confianza.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "paths/rutas.hpp"
#include "server/origenes.hpp"

namespace servidor {

namespace {

namespace fs = std::filesystem;
using Huella = std::optional<comun::Huella>;

// The `clave` of a record that may be null, false or empty (then: null).
Json de_registro(const Json& registro, const char* clave) {
    // An absent verdict is normal and gives null; a non-empty value that is not an object is an
    // error.
    if (!comun::verdad(registro)) return nullptr;
    if (!registro.is_object()) throw comun::ErrorValor(std::string("el registro «") + clave + "» no es un objeto");
    return comun::valor_o(registro, clave, nullptr);
}

// The bank summaries, kept while the shared parse of the bank and results files stays.
struct CacheBanco {
    std::mutex m;
    // Compared by pointer, not by content. Holding them also keeps the old parse alive, so a new
    // one cannot land on the same address and pass for it.
    std::shared_ptr<const Json> lista, registro;  // the parse they were made from
    std::string mes;                              // the reserve count is per calendar month
    std::shared_ptr<const Json> resumenes;
    int intentos = 0;
};

struct Banco {
    std::shared_ptr<const Json> resumenes;
    int intentos;
};

CacheBanco& cache_banco() {
    static CacheBanco c;
    return c;
}

// The bank with its results laid over and the results file, as last parsed: every route that
// reads them shares this one parse while neither file changes.
struct CacheLeidos {
    std::mutex m;
    // The paths are part of the key, so a change of folder forces a new read even if the
    // fingerprints match.
    fs::path ruta_banco, ruta_resultados;
    Huella banco, resultados;
    std::shared_ptr<const Json> lista, registro;
};

CacheLeidos& cache_leidos() {
    static CacheLeidos c;
    return c;
}

struct Leidos {
    std::shared_ptr<const Json> lista, registro;
};

// Returns the current parse, reading the files only when a path or fingerprint differs. The
// reading is done outside the lock: requests arriving together may each parse, and the last to
// finish is the one kept.
Leidos leidos() {
    auto& cache = cache_leidos();
    const fs::path rb = generador::BANCO(), rr = generador::RESULTADOS();
    // Fingerprints first: a file replaced during the read is simply read again next time.
    const Huella hb = comun::huella(rb), hr = comun::huella(rr);
    {
        std::lock_guard l(cache.m);
        if (cache.lista && cache.ruta_banco == rb && cache.ruta_resultados == rr && cache.banco == hb &&
            cache.resultados == hr)
            return {cache.lista, cache.registro};
    }
    // A damaged bank fails every request until it changes, as a fresh read would.
    auto lista = std::make_shared<const Json>(generador::leer_banco());
    auto registro = std::make_shared<const Json>(generador::leer(rr, Json::object()));
    // Reached only when both reads succeeded; a throw above leaves the cache as it was, with its
    // old fingerprints.
    std::lock_guard l(cache.m);
    cache.ruta_banco = rb;
    cache.ruta_resultados = rr;
    cache.banco = hb;
    cache.resultados = hr;
    cache.lista = lista;
    cache.registro = registro;
    return {lista, registro};
}

// Builds the summaries from the shared parse, so they are remade when leidos() hands out new
// pointers or the month turns. As there, the work is done outside the lock.
Banco resumenes_banco() {
    auto& cache = cache_banco();
    const auto leido = leidos();
    // The reserve count depends on the date, so without the month in the key it would stay at last
    // month's value while the files do not change.
    const std::string mes = comun::hora_local_texto(std::time(nullptr), "%m/%Y");
    {
        std::lock_guard l(cache.m);
        if (cache.lista == leido.lista && cache.registro == leido.registro && cache.mes == mes)
            return {cache.resumenes, cache.intentos};
    }
    const Json& resultados = *leido.registro;
    auto lista = std::make_shared<Json>(Json::array());
    for (const auto& x : *leido.lista) {
        const auto id = x.find("id");
        // Stays null when the id is missing or not text, or when its result is absent or empty;
        // the summary then gets an empty object.
        const Json* res = nullptr;
        if (id != x.end() && id->is_string()) {
            auto r = resultados.find(id->get_ref<const std::string&>());
            if (r != resultados.end() && comun::verdad(*r)) res = &*r;
        }
        lista->push_back(resumen_estrategia(x, res ? *res : Json::object()));
    }
    const int intentos = generador::intentos_usados(resultados, std::chrono::system_clock::now());
    std::lock_guard l(cache.m);
    cache.lista = leido.lista;
    cache.registro = leido.registro;
    cache.mes = mes;
    cache.resumenes = lista;
    cache.intentos = intentos;
    return {lista, intentos};
}

// Maps each entry's key to five values in a fixed order: name, group, description, the intraday
// flag and the answer of `vol`. They carry no names, so a reader depends on that order.
Json tabla_cinco(const auto& tabla, bool (*vol)(std::string_view)) {
    Json out = Json::object();
    for (const auto& f : tabla)
        out[std::string(f.clave)] = Json::array({std::string(f.nombre), std::string(f.grupo), std::string(f.descripcion),
                                                 f.intradia, vol(f.clave)});
    return out;
}

// Archive tail cache: fingerprint and list replaced together.
struct CacheArchivo {
    std::mutex m;
    Huella huella;
    std::shared_ptr<const Json> lista;
};
CacheArchivo& cache_archivo() {
    static CacheArchivo c;
    return c;
}
// Counts real openings of the archive, not answers from the cache. Atomic because it is raised
// outside the cache's lock.
std::atomic<std::size_t> lecturas{0};

// Bytes read from the end of the archive, so the cost of a read does not grow with the file.
constexpr std::streamoff VENTANA = 120000;

// UTF-8 text without the bytes that do not decode.
std::string sin_bytes_rotos(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t inicio = i;
        // Decoding moves `i` past the character, so `inicio` to `i` is exactly the piece to keep
        // or drop. A window that opens inside a multibyte character loses just those stray bytes.
        const char32_t cp = comun::leer_utf8(s, i);
        if (!comun::malformada(s, inicio, i, cp)) out.append(s, inicio, i - inicio);
    }
    return out;
}

Json entrada_fallida(const Json& j) {
    // Only well-formed JSON reaches this point, so a line that is some other JSON value is an
    // error and fails the whole listing.
    if (!j.is_object()) throw comun::ErrorValor("una línea del archivo de suspendidas no es un objeto");
    Json examen = comun::valor_o(j, "examen", nullptr);
    if (!comun::verdad(examen)) examen = Json::object();
    if (!examen.is_object()) throw comun::ErrorValor("el examen archivado no es un objeto");
    Json falla = Json::array();
    // A criterion counts as failed when its second item is missing or false. [["a", true], ["b",
    // false], ["c"]] gives ["b", "c"].
    for (const auto& c : comun::valor_o(examen, "criterios", Json::array()))
        if (c.size() < 2 || !comun::verdad(c[1])) falla.push_back(c.at(0));
    Json e = Json::object();
    e["id"] = j.at("id");
    e["hora"] = comun::valor_o(examen, "hora", nullptr);
    e["falla"] = std::move(falla);
    return e;
}

}  // namespace

Json resumen_estrategia(const Json& x, const Json& res) {
    static constexpr const char* copiadas[] = {"id",      "mercado", "clase", "tf",         "lado", "reglas",
                                               "eleccion", "ciegas", "nota",  "generacion", "hora", "grupo"};
    Json r = Json::object();
    // A field the entry lacks is written as null, so every summary has the same keys.
    for (const char* k : copiadas) r[k] = comun::valor_o(x, k, nullptr);
    // "examen" and "reserva" must exist in the entry, even if null, or at() throws; "estres" may
    // be missing altogether.
    r["examen"] = de_registro(x.at("examen"), "aprobado");
    r["reserva"] = de_registro(x.at("reserva"), "aprobada");
    r["estres"] = de_registro(comun::valor_o(x, "estres", nullptr), "veredicto");
    r["confianza"] = generador::confianza(x, res);
    return r;
}

Json vocabulario_editor() {
    Json rangos = Json::object();
    for (const auto& s : generador::SENALES) {
        Json l = Json::array();
        for (const auto& r : s.rangos()) l.push_back(generador::rango_json(r));
        rangos[std::string(s.clave)] = std::move(l);
    }
    // The table's own view writes bounds as plain pairs; the editor tells them from choices.
    Json campos = generador::filtro_campos_json();
    for (const auto& fc : generador::FILTRO_CAMPOS()) {
        auto& lista = campos.at(std::string(fc.filtro));
        // The JSON list and the field table are walked by the same index, so they must keep the
        // same order; the second bound guards against a shorter list.
        for (std::size_t i = 0; i < fc.campos.size() && i < lista.size(); ++i)
            if (fc.campos[i].forma == generador::FormaCampo::rango) {
                Json rango = Json::object();
                // The pair is copied into the wrapper before the wrapper replaces it: bounds [5,
                // 50] become {"rango": [5, 50]}.
                rango["rango"] = lista[i][1];
                lista[i][1] = std::move(rango);
            }
    }
    std::vector<std::string> sin_tf(generador::SIN_TF.begin(), generador::SIN_TF.end());
    // Sorted so that the output does not depend on the order of the source table.
    std::sort(sin_tf.begin(), sin_tf.end());
    Json e = Json::object();
    e["rangos"] = std::move(rangos);
    e["campos"] = std::move(campos);
    e["tf_sup"] = generador::tf_sup_json();
    e["sin_tf"] = sin_tf;
    return e;
}

// Reads only the tail of the archive and keeps the resulting list with the file's fingerprint, so
// calls between changes do not open it.
Json archivadas_recientes(std::size_t n) {
    const fs::path ruta = generador::_arch().first;
    // Taken before the read: if the file grows meanwhile, the stored fingerprint no longer matches
    // and the next call reads again.
    const Huella h = comun::huella(ruta);
    if (!h) return Json::array();
    auto& cache = cache_archivo();
    {
        std::lock_guard l(cache.m);
        if (cache.lista && cache.huella == h) return *cache.lista;
    }
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return Json::array();
    ++lecturas;
    f.seekg(0, std::ios::end);
    const std::streamoff fin = f.tellg();
    // A file of 500000 bytes is read from 380000; one shorter than the window is read from 0.
    const std::streamoff desde = std::max<std::streamoff>(0, fin - VENTANA);
    f.seekg(desde);
    std::string bytes(static_cast<std::size_t>(fin - desde), '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Trims the buffer to what was really read, in case the file shrank after its size was taken.
    bytes.resize(static_cast<std::size_t>(f.gcount()));
    const std::string texto = sin_bytes_rotos(bytes);

    // These are views into `texto`, which must stay alive and unchanged until the loop that parses
    // them ends.
    std::vector<std::string_view> lineas;
    std::string_view resto(texto);
    while (!resto.empty()) {
        const auto p = resto.find('\n');
        // Without a newline the position is npos and the piece is the whole remainder. A final
        // newline leaves nothing behind, so it adds no empty line.
        auto linea = resto.substr(0, p);
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        lineas.push_back(linea);
        if (p == std::string_view::npos) break;
        resto.remove_prefix(p + 1);
    }
    // Of 100 lines with `n` at 30, reading starts at index 70; with 12 lines it starts at 0. Lines
    // are counted before parsing, so unreadable ones take up places and the list may be shorter
    // than `n`.
    const std::size_t primera = lineas.size() > n ? lineas.size() - n : 0;
    auto lista = std::make_shared<Json>(Json::array());
    for (std::size_t i = primera; i < lineas.size(); ++i)
        if (auto j = comun::probar_json(lineas[i])) lista->push_back(entrada_fallida(*j));

    std::lock_guard l(cache.m);
    cache.huella = h;
    cache.lista = lista;
    return *lista;
}

std::size_t lecturas_archivo() { return lecturas.load(); }

// The pointer keeps this parse alive even after a newer one replaces it in the cache; references
// into the bank need it held.
std::shared_ptr<const Json> banco_leido() { return leidos().lista; }

std::shared_ptr<const Json> resultados_leidos() { return leidos().registro; }

// Resetting the list alone is enough, since each cache needs a matching list before it answers.
// The three locks are taken one after another, never two together.
void olvidar_caches() {
    {
        std::lock_guard l(cache_leidos().m);
        cache_leidos().lista.reset();
    }
    {
        std::lock_guard l(cache_banco().m);
        cache_banco().lista.reset();
    }
    std::lock_guard l(cache_archivo().m);
    cache_archivo().lista.reset();
}

Json estado() {
    Json generador_estado = generador::leer(generador::ESTADO(), Json::object());
    const auto banco = resumenes_banco();

    Json guardada = generador::leer(generador::CONFIG(), Json::object());
    if (!guardada.is_object()) throw comun::ErrorValor("la configuración guardada no es un objeto");
    Json config = generador::CONFIG_INICIAL();
    // Saved values go over the defaults: a key missing from the file keeps its default, and a
    // saved key with no default is kept too.
    for (auto it = guardada.begin(); it != guardada.end(); ++it) config[it.key()] = it.value();

    Json escalas = Json::array();
    for (const auto& e : generador::ESCALAS) escalas.push_back(std::string(e.estadistica));

    Json reglas = Json::array();
    for (const auto& r : fondeo::reglas()) {
        Json s = Json::object();
        // Only these five fields of each funding rule go into the snapshot.
        for (const char* k : {"id", "nombre", "empresa", "programa", "cuenta"}) s[k] = comun::valor_o(r, k, nullptr);
        reglas.push_back(std::move(s));
    }

    // One pointer is taken and used for both the test and the copy; null becomes a JSON null.
    const auto mercados = MERCADOS();
    Json s = Json::object();
    s["estado"] = std::move(generador_estado);
    s["en_marcha"] = en_marcha();
    s["examinando"] = en_marcha("examen");
    s["examinador"] = en_marcha("examinador");
    s["reservando"] = en_marcha("reserva");
    s["banco"] = *banco.resumenes;
    s["config"] = std::move(config);
    s["mercados"] = mercados ? *mercados : Json();
    s["piezas"] = tabla_cinco(generador::SENALES, generador::es_vol_senal);
    s["filtros"] = tabla_cinco(generador::FILTROS, generador::es_vol_filtro);
    s["banco_max"] = generador::BANCO_MAX;
    s["rankings"] = generador::rankings_json();
    s["escalas"] = std::move(escalas);
    s["editor"] = vocabulario_editor();
    s["intentos_reserva"] = banco.intentos;
    s["max_reserva"] = generador::INTENTOS_RESERVA;
    s["archivadas"] = archivadas_recientes(30);
    s["lote"] = comun::leer_json_o(rutas::USUARIO() / "lote_robustez.json", Json());
    s["version"] = rutas::VERSION;
    s["fondeo_reglas"] = std::move(reglas);
    s["ajustes"] = rutas::ajustes();
    s["datos"] = rutas::USUARIO().string();
    // This call takes the "descargar" task lock, so estado() must not be called by a thread that
    // already holds it.
    s["descarga"] = estado_descarga();
    return s;
}

// Looks in the bank first and in the archive only if the bank has no match; the result is a copy,
// independent of the cache.
std::optional<Json> estrategia_por_id(const std::string& id) {
    const auto banco = banco_leido();
    for (const auto& x : *banco) {
        auto it = x.find("id");
        if (it != x.end() && it->is_string() && it->get_ref<const std::string&>() == id) return x;
    }
    // An empty id never reaches the archive search.
    if (id.empty()) return std::nullopt;
    return generador::buscar_archivada(id);
}

}  // namespace servidor

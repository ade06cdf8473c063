// Workflow actions: the definition, the run, the stop marker and removal.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "common/archivos.hpp"
#include "common/archivos_propios.hpp"
#include "common/errores.hpp"
#include "common/formato.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/config.hpp"
#include "paths/rutas.hpp"
#include "server/acciones_usuario.hpp"
#include "server/listas.hpp"
#include "server/sanear.hpp"
#include "server/servidor.hpp"
#include "server/textos.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace fs = std::filesystem;

namespace {

// No number of the workflow that does not convert or is not finite: one refusal for all.
struct NumeroInvalido {};

// A list entry whose state says it runs.
bool corre(const Json& entrada) {
    return comun::verdad(comun::valor_o(comun::valor_o(entrada, "estado", nullptr), "en_marcha", nullptr));
}

// Its state, or the task record of a workflow that has not written its state yet.
bool corre(const Json& entrada, const std::string& nombre) {
    // The state is tried first. Otherwise the "flujo" task must have this name as its first
    // argument, which is where flujo_lanzar puts it; a task for another workflow does not count.
    if (corre(entrada)) return true;
    const auto tarea = tareas::info("flujo");
    if (!tarea) return false;
    const Json args = comun::valor_o(*tarea, "args", nullptr);
    return args.is_array() && !args.empty() && args[0] == nombre;
}

// Infinity and NaN are refused here because std::clamp would let NaN through to the saved
// definition. The exception is turned into a refusal in flujo_guardar.
double decimal(const Json& v) {
    const auto x = a_decimal(v);
    if (!x || !std::isfinite(*x)) throw NumeroInvalido{};
    return *x;
}

long long entero(const Json& v) {
    const auto x = a_entero(v);
    if (!x) throw NumeroInvalido{};
    return *x;
}

// Drops the fraction toward zero: 45.9 gives 45. The limit lies just under the largest long long,
// about 9.22e18, since converting a larger double is undefined. Clamping does not stop NaN, so
// callers pass the result of decimal.
long long truncado(double x) {
    constexpr double tope = 9.2e18;
    return static_cast<long long>(std::clamp(std::trunc(x), -tope, tope));
}

// A filter number counts as given unless missing, null or the empty text.
const Json* dado(const Json& filtro, const char* k) {
    // Zero and false count as given, so a filter can be set to 0 without falling back to its
    // default. The pointer leads into `filtro` and is valid only while that lives.
    auto it = filtro.find(k);
    if (it == filtro.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) return nullptr;
    return &*it;
}

// Builds the filter from these seven keys alone; other keys of the request are dropped. min_sqn
// and min_estabilidad stay null when not given.
Json filtro_de(const Json& pedido) {
    const auto numero = [&](const char* k, Json defecto) -> Json {
        const Json* v = dado(pedido, k);
        return v ? Json(decimal(*v)) : defecto;
    };
    const Json* ops = dado(pedido, "min_ops");
    const Json* top = dado(pedido, "top");
    Json f = Json::object();
    // The floor of 30 applies to given values too: 12.7 becomes 12 and then 30, while 45.9 becomes
    // 45.
    f["min_ops"] = std::max(30LL, ops ? truncado(decimal(*ops)) : 30LL);
    f["min_anual"] = numero("min_anual", 10);
    f["min_pf"] = numero("min_pf", 1.3);
    f["max_caida"] = numero("max_caida", -25);
    f["min_sqn"] = numero("min_sqn", nullptr);
    f["min_estabilidad"] = numero("min_estabilidad", nullptr);
    // Missing gives 10; 0 is raised to 1 and 80 is lowered to 50.
    f["top"] = std::clamp(top ? truncado(decimal(*top)) : 10LL, 1LL, 50LL);
    return f;
}

// The static null lets a missing key return a reference that stays valid. A found value refers
// into `o`, which must outlive it.
const Json& valor(const Json& o, const char* k) {
    static const Json nulo;
    auto it = o.find(k);
    return it == o.end() ? nulo : *it;
}

fs::path archivo(const std::string& nombre, const char* fin) { return rutas::FLUJOS() / (nombre + fin); }

}  // namespace

// Missing, null and empty values become an empty record. Non-empty values of another type, such as
// a list with elements, throw.
Json registro_de(const Json& d, const char* clave) {
    Json v = comun::valor_o(d, clave, nullptr);
    if (!comun::verdad(v)) return Json::object();
    if (!v.is_object()) throw comun::ErrorValor(std::string("«") + clave + "» tiene que ser un registro");
    return v;
}

// strftime returns the length written, or 0 when the text does not fit in 64 bytes; the result is
// then empty.
std::string hora_local(const char* formato) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char texto[64];
    return std::string(texto, std::strftime(texto, sizeof texto, formato, &tm));
}

// All checks come before the first write, so a refused request leaves an existing definition
// untouched.
Resultado flujo_guardar(const Json& d) {
    const Json f = registro_de(d, "flujo");
    const std::string nombre = nombre_flujo(comun::valor_o(f, "nombre", nullptr));
    if (nombre.empty()) return {false, textos::PONLE_NOMBRE};
    // Saving under the name of a running workflow is refused, as it would replace the definition
    // during the run.
    for (const auto& e : flujos_lista())
        if (e["nombre"] == nombre && corre(e, nombre)) return {false, textos::FLUJO_CAMBIAR};

    const Json pedida = registro_de(f, "config");
    Json cfg = Json::object();
    // Only keys known to the initial configuration are copied, so unknown ones never reach the
    // file.
    for (const auto& [k, v] : generador::CONFIG_INICIAL().items())
        if (auto p = pedida.find(k); p != pedida.end()) cfg[k] = *p;
    if (!comun::verdad(valor(cfg, "sim")) || !comun::verdad(valor(cfg, "piezas"))) return {false, textos::FALTA_PANEL};
    if (auto texto = sanear(cfg)) return {false, *texto};

    Json def = Json::object();
    // Only bad numbers become a refusal here; the ErrorValor of registro_de goes on to the caller.
    try {
        const Json filtro = registro_de(f, "filtro");
        const Json& min = valor(f, "minutos");
        const Json& rondas = valor(f, "rondas");
        const Json& finalistas = valor(f, "finalistas");
        def["nombre"] = nombre;
        def["config"] = std::move(cfg);
        // Missing or 0 gives 60 minutes; otherwise 3 becomes 5 and 2000 becomes 1440.
        def["minutos"] = std::clamp(comun::verdad(min) ? decimal(min) : 60.0, 5.0, 1440.0);
        def["generaciones"] = 0;
        def["rondas"] = std::clamp(comun::verdad(rondas) ? entero(rondas) : 0LL, 0LL, 100LL);
        def["finalistas"] = std::clamp(comun::verdad(finalistas) ? entero(finalistas) : 0LL, 0LL, 50LL);
        def["filtro"] = filtro_de(filtro);
    } catch (const NumeroInvalido&) {
        return {false, textos::NUMERO_FLUJO};
    }
    def["exigir_estres"] = comun::verdad(valor(f, "exigir_estres"));
    const Json& rob = valor(f, "robustez");
    // Anything other than "no" or "completa", even a missing value, is stored as "rapida".
    def["robustez"] = rob == "no" || rob == "completa" ? rob : Json("rapida");
    def["guardado"] = hora_local("%d/%m/%Y %H:%M");
    // Tested after clamping, so negative counts have already become 0 and are refused as well.
    if (def["rondas"] == 0 && def["finalistas"] == 0) return {false, textos::PON_RONDAS};

    fs::create_directories(rutas::FLUJOS());
    generador::escribir(archivo(nombre, ".json"), def);
    if (!comun::verdad(valor(d, "lanzar"))) return {true, comun::formato(textos::FLUJO_GUARDADO, nombre.c_str())};
    // The definition is already on disk, so it stays saved even if the launch is refused; the
    // caller then sees the launch's answer.
    Json lanzar = Json::object();
    lanzar["accion"] = "flujo_lanzar";
    lanzar["nombre"] = nombre;
    return accion(lanzar);
}

Resultado flujo_lanzar(const Json& d) {
    const std::string nombre = nombre_flujo(comun::valor_o(d, "nombre", nullptr));
    // Check and start are one step: two launches posted together cannot both start.
    auto cerrojo = cerrojo_tarea("flujo");
    const Json lista = flujos_lista();
    if (std::none_of(lista.begin(), lista.end(), [&](const Json& e) { return e["nombre"] == nombre; }))
        return {false, textos::FLUJO_NO_ENCONTRADO};
    // The task record also counts: a workflow just started has not written its state yet.
    if (std::any_of(lista.begin(), lista.end(), [](const Json& e) { return corre(e); }) || en_marcha("flujo")) return {false, textos::FLUJO_YA};
    if (en_marcha()) return {false, textos::FLUJO_GENERADOR};
    // The task log must lie in the logs folder: the workflow's own log goes in as a descriptor.
    const int fd = comun::abrir_para_anexar(archivo(nombre, ".log"));
    // The descriptor is ours and must be closed on both paths, or each launch would leak one.
    try {
        tareas::lanzar("flujo", "flujo", {Json(nombre)}, {}, false, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return {true, comun::formato(textos::FLUJO_EN_MARCHA, nombre.c_str())};
}

// Leaves an empty marker file and returns at once. Nothing here waits for the run or signals it.
Resultado flujo_parar(const Json& d) {
    const std::string nombre = nombre_flujo(comun::valor_o(d, "nombre", nullptr));
    // A marker for no workflow would be a stray file no run ever removes.
    const Json lista = flujos_lista();
    if (std::none_of(lista.begin(), lista.end(), [&](const Json& e) { return e["nombre"] == nombre; }))
        return {false, textos::FLUJO_NO_ENCONTRADO};
    comun::escribir_atomico(archivo(nombre, ".parar"), "");
    return {true, textos::FLUJO_SE_DETENDRA};
}

Resultado flujo_borrar(const Json& d) {
    const std::string nombre = nombre_flujo(comun::valor_o(d, "nombre", nullptr));
    // This is the lock flujo_lanzar takes, so the workflow cannot be launched between the check
    // and the removal of its files.
    auto cerrojo = cerrojo_tarea("flujo");
    const Json lista = flujos_lista();
    const auto e = std::find_if(lista.begin(), lista.end(), [&](const Json& x) { return x["nombre"] == nombre; });
    if (e == lista.end()) return {false, textos::FLUJO_NO_ENCONTRADO};
    if (corre(*e, nombre)) return {false, textos::FLUJO_PARALO};
    // fs::remove returns false for a missing file without throwing, so a workflow that never ran,
    // with no state or log, is removed too.
    for (const char* fin : {".json", ".estado.json", ".log", ".parar"}) fs::remove(archivo(nombre, fin));
    return {true, comun::formato(textos::FLUJO_BORRADO, nombre.c_str())};
}

}  // namespace servidor

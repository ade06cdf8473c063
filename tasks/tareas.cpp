/*
 * Starts background tasks as separate processes of this same program and later decides, from one
 * JSON record per key, whether a task still runs. A start checks the key and log path, launches
 * the process, then writes its number and the current time to the record. Queries read that record
 * back and accept it only if the process is alive and did not start noticeably later than the time
 * written, so a reused process number is not taken for the task. Stopping goes through the same
 * query before it signals. The records on disk are the only state, so separate processes can ask
 * about each other's tasks.
 */
#include "tasks/tareas.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <system_error>

#include "common/archivos.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "paths/rutas.hpp"

namespace tareas {

namespace fs = std::filesystem;

namespace {

// Slack between a process's start as the system reports it and the record's "inicio", which
// is taken just after the start: clock ticks and wall-clock corrections.
constexpr double HOLGURA_INICIO_S = 5.0;

// Longer keys would not fit a file name with its suffixes on every system.
constexpr std::size_t CLAVE_MAX = 100;

// The record's process number as a whole number: a number (decimals cut) or a text of digits.
std::optional<long long> numero_pid(const Json& pid) {
    if (pid.is_number_integer()) return pid.get<long long>();
    if (pid.is_number_float()) {
        double v = pid.get<double>();
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // LLONG_MAX rounds up to 2^63 as a double, so the strict comparison keeps the cast below
        // within range.
        if (!(v > static_cast<double>(LLONG_MIN) && v < static_cast<double>(LLONG_MAX))) return std::nullopt;
        return static_cast<long long>(v);
    }
    if (!pid.is_string()) return std::nullopt;
    std::string_view t = pid.get_ref<const std::string&>();
    auto espacio = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!t.empty() && espacio(t.front())) t.remove_prefix(1);
    while (!t.empty() && espacio(t.back())) t.remove_suffix(1);
    // from_chars takes neither leading blanks nor a plus sign, hence the trimming: " +42\n" gives
    // 42. "42.0" is refused because parsing stops at the dot, before the end of the text.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    long long v = 0;
    auto [fin, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || error != std::errc() || fin != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<int> pid_de(const Json& ficha) {
    auto n = numero_pid(comun::valor_o(ficha, "pid", nullptr));
    // Zero and negative numbers are excluded because POSIX signal calls read them as process
    // groups, not as one process.
    if (!n || *n <= 0 || *n > INT_MAX) return std::nullopt;
    return static_cast<int>(*n);
}

// Whether the record's process still is that task: alive, and started no later than the
// record was written. A number reused by a later process fails the second test.
bool es_la_tarea(const Json& ficha) {
    auto pid = pid_de(ficha);
    if (!pid || !comun::proceso_vivo(*pid)) return false;
    Json inicio = comun::valor_o(ficha, "inicio", nullptr);
    // Without a start time the number cannot be told from a reused one, so the record does not
    // count as the task.
    if (!inicio.is_number()) return false;
    auto arranque = comun::inicio_proceso(*pid);
    // With "inicio" at 1000, a process that started at 1004 is accepted and one that started at
    // 1006 is taken for a later process.
    return arranque && *arranque <= inicio.get<double>() + HOLGURA_INICIO_S;
}

void escribir_ficha(const std::string& clave, int pid, const std::string& nombre, const std::vector<Json>& args) {
    Json textos = Json::array();
    for (const auto& a : args) textos.push_back(texto_argumento(a));
    Json registro = Json::object();
    registro["pid"] = pid;
    registro["nombre"] = nombre;
    registro["args"] = std::move(textos);
    registro["inicio"] = comun::reloj_pared();
    comun::escribir_atomico(_ficha(clave), comun::escribir_json(registro));
}

// A caller's log path, made absolute; it must lie inside REGISTROS.
fs::path log_de(const fs::path& log) {
    // Both paths are resolved first, so ".." and symbolic links are followed before the
    // comparison; the weak form also accepts a log that does not exist yet.
    fs::path base = fs::weakly_canonical(rutas::REGISTROS());
    fs::path ruta = fs::weakly_canonical(fs::absolute(log));
    // Compared component by component, not as text: a sibling folder whose name merely begins like
    // the base does not match. The path must also go on past the base, so the folder itself is
    // refused, with or without a trailing slash.
    auto [b, r] = std::mismatch(base.begin(), base.end(), ruta.begin(), ruta.end());
    if (b != base.end() || r == ruta.end() || r->empty())
        throw ErrorTarea("el registro " + log.string() + " no está dentro de " + rutas::REGISTROS().string());
    return ruta;
}

}  // namespace

bool clave_valida(std::string_view clave) {
    if (clave.empty() || clave.size() > CLAVE_MAX) return false;
    // With no dot or separator allowed, a key cannot lead out of the records folder. The explicit
    // ranges do not depend on the locale.
    return std::all_of(clave.begin(), clave.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string texto_argumento(const Json& valor) {
    if (valor.is_string()) return valor.get<std::string>();
    // Tested before the signed case so that values above INT64_MAX keep their digits.
    if (valor.is_number_unsigned()) return std::to_string(valor.get<std::uint64_t>());
    if (valor.is_number_integer()) return comun::texto_entero(valor.get<std::int64_t>());
    if (valor.is_number_float()) return comun::repr(valor.get<double>());
    throw comun::ErrorValor("argumento de tarea no válido: " + comun::escribir_json(valor));
}

std::vector<std::string> _orden(const std::string& nombre, const std::vector<Json>& args) {
    std::vector<std::string> orden{comun::ruta_ejecutable().string(), "--tarea", nombre};
    for (const auto& a : args) orden.push_back(texto_argumento(a));
    return orden;
}

fs::path _ficha(const std::string& clave) {
    if (!clave_valida(clave)) throw ErrorTarea("clave de tarea no válida: " + comun::escribir_json(Json(clave)));
    return rutas::TAREAS() / (clave + ".json");
}

comun::Proceso lanzar(const std::string& clave, const std::string& nombre, const std::vector<Json>& args,
                      const fs::path& log, bool esperar, int salida, bool ligada) {
    // Called only for its check: an invalid key throws before any process exists.
    _ficha(clave);
    comun::SalidaProceso destino;
    // A given log path is checked even when `salida` takes the output.
    fs::path ruta_log = log.empty() ? rutas::REGISTROS() / (clave + ".log") : log_de(log);
    if (salida >= 0)
        destino.descriptor = salida;
    else
        destino.registro = ruta_log;
    auto proceso = comun::lanzar_separado(_orden(nombre, args), rutas::USUARIO(), destino, ligada);
    // The process number is known only after the launch, so for a moment the task runs without a
    // record and `viva` does not see it.
    escribir_ficha(clave, proceso.pid(), nombre, args);
    if (esperar) proceso.esperar();
    return proceso;
}

bool pid_vivo(const Json& pid) {
    auto n = numero_pid(pid);
    if (!n || *n <= 0 || *n > INT_MAX) return false;
    return comun::proceso_vivo(static_cast<int>(*n));
}

std::optional<Json> info(const std::string& clave) {
    if (!clave_valida(clave)) return std::nullopt;
    fs::path ruta = _ficha(clave);
    auto texto = comun::leer_texto(ruta);
    if (!texto) return std::nullopt;
    auto ficha = comun::probar_json(*texto);
    // Unreadable, half-written by an older writer or not a record: no task, file kept.
    if (!ficha || !ficha->is_object()) return std::nullopt;
    // If the check itself fails, nothing is known about the process, so the record is kept; it is
    // deleted only after a definite no.
    try {
        if (es_la_tarea(*ficha)) return ficha;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The error code form keeps a failed removal from throwing; the answer is the same either way.
    std::error_code ec;
    fs::remove(ruta, ec);
    return std::nullopt;
}

bool viva(const std::string& clave) { return info(clave).has_value(); }

bool sigue(const std::string& clave, int pid) {
    try {
        auto texto = comun::leer_texto(_ficha(clave));
        auto ficha = texto ? comun::probar_json(*texto) : std::nullopt;
        // The record's start time tells the task from a later process given the same number.
        if (ficha && ficha->is_object() && pid_de(*ficha) == pid) return es_la_tarea(*ficha);
        return comun::proceso_vivo(pid);
    } catch (const std::exception&) {
        return false;
    }
}

void registrar_propia(const std::string& clave, const std::string& nombre, const std::vector<Json>& args) {
    escribir_ficha(clave, comun::pid_actual(), nombre, args);
}

bool parar(const std::string& clave) {
    // Going through `info` means a reused number is never signalled, and a stale record is deleted
    // on the way.
    auto ficha = info(clave);
    if (!ficha) return false;
    auto pid = pid_de(*ficha);
    if (!pid) return false;
    try {
        return comun::terminar_tarea(*pid);
    } catch (const std::exception&) {
        return true;
    }
}

void parar_todas() {
    // Keys are gathered before stopping any, since `parar` may delete records from the folder
    // being listed.
    std::vector<std::string> claves;
    for (const auto& entrada : fs::directory_iterator(rutas::TAREAS())) {
        std::string nombre = entrada.path().filename().string();
        if (nombre.size() > 5 && nombre.ends_with(".json")) claves.push_back(nombre.substr(0, nombre.size() - 5));
    }
    for (const auto& clave : claves) parar(clave);
}

void prioridad_baja() { comun::bajar_prioridad(); }

namespace {
fs::path archivo_candado(const fs::path& ruta) {
    fs::path archivo = ruta;
    // Appended to the whole name rather than replacing the extension, so "a.json" and "a.csv" get
    // separate locks.
    archivo += ".lock";
    return archivo;
}
}  // namespace

comun::CerrojoArchivo candado(const fs::path& ruta) { return comun::CerrojoArchivo(archivo_candado(ruta)); }

std::optional<comun::CerrojoArchivo> candado_libre(const fs::path& ruta) {
    return comun::CerrojoArchivo::intentar(archivo_candado(ruta));
}

}  // namespace tareas

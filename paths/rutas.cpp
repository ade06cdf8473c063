/*
 * Works out where the program keeps its data, creates those folders, hands out their paths, and
 * reads and saves the settings file kept there. The first request for a path triggers the
 * computation; the result is then shared by all threads behind one mutex until reiniciar replaces
 * it. Settings are the defaults overlaid by the file, and a save repeats that read under a second
 * mutex. The settings mutex is taken before the folder mutex, and nothing here takes them the
 * other way round.
 */
#include "paths/rutas.hpp"

#include <mutex>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/archivos.hpp"
#include "common/errores.hpp"

namespace rutas {

namespace fs = std::filesystem;

namespace {

struct Carpetas {
    fs::path usuario, mercados, minutos, banco, robustez, flujos, carteras, tareas, registros, ajustes, recursos;
    bool congelado = false;
};

// Not recursive: calcular runs while it is held, so calling USUARIO() or another path function
// from there would deadlock.
std::mutex cerrojo_carpetas;
std::optional<Carpetas> carpetas;
std::mutex cerrojo_ajustes;

// An existing folder is left as it is, permissions included. Missing parents get default
// permissions; only the last folder of a private path is made 0700.
void crear_carpeta(const fs::path& p, bool privada) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
#ifndef _WIN32
    // The mode is given at creation, so there is no moment with wider permissions. EEXIST passes
    // because another process may have created the folder since the check above.
    if (privada) {
        // Owner-only: the data folder holds the access token.
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
            throw fs::filesystem_error("no se puede crear la carpeta", p, std::error_code(errno, std::generic_category()));
        return;
    }
#else
    (void)privada;
#endif
    fs::create_directories(p);
}

Carpetas calcular() {
    Carpetas c;
    auto leer = [](const char* n) { return comun::entorno(n); };
    fs::path base = base_usuario(comun::sistema_actual(), leer, comun::carpeta_personal());
    if (base.is_relative()) {
        // Task processes run inside the data folder; a relative path would point elsewhere there.
        base = fs::absolute(base);
        // Only a path that came from the variable is exported. Started in /srv with the value rel,
        // it becomes /srv/rel.
        if (auto v = comun::entorno("ORVANTA_DATOS"); v && !v->empty()) comun::fijar_entorno("ORVANTA_DATOS", base.string());
    }
    c.usuario = base;
    c.mercados = base / "mercados";
    c.minutos = base / "minutos";
    c.banco = base / "banco";
    c.robustez = base / "robustez";
    c.flujos = base / "flujos";
    c.carteras = base / "carteras";
    c.tareas = base / "tareas";
    c.registros = base / "registros";
    c.ajustes = base / "ajustes.json";
    crear_carpeta(c.usuario, true);
    for (const auto* p : {&c.mercados, &c.minutos, &c.banco, &c.robustez, &c.flujos, &c.carteras, &c.tareas,
                          &c.registros})
        crear_carpeta(*p, false);
    // Not packaged: the web resources lie beside this module.
    static const int ancla = 0;
    c.recursos = comun::carpeta_de(&ancla) / "web";
    c.congelado = false;
    return c;
}

// A copy taken under the lock: the folders may be computed again (a test moving the data
// folder) while other threads still ask for a path.
template <class T>
T campo_actual(T Carpetas::*campo) {
    std::lock_guard lock(cerrojo_carpetas);
    // If calcular throws, carpetas stays empty and the next call tries again.
    if (!carpetas) carpetas = calcular();
    return (*carpetas).*campo;
}

}  // namespace

fs::path base_usuario(comun::Sistema sistema, const LectorEntorno& entorno, const fs::path& casa) {
    // Wins on every system and is used literally: no ~ expansion, and a relative value is returned
    // as such for calcular to resolve.
    if (auto v = entorno("ORVANTA_DATOS"); v && !v->empty()) return fs::path(*v);
    if (sistema == comun::Sistema::macos) return casa / "Library" / "Application Support" / NOMBRE;
    if (sistema == comun::Sistema::windows) {
        auto appdata = entorno("APPDATA");
        fs::path base = (appdata && !appdata->empty()) ? fs::path(*appdata) : casa;
        return base / NOMBRE;
    }
    return casa / ".orvanta";
}

void iniciar() { campo_actual(&Carpetas::congelado); }

void reiniciar() {
    std::lock_guard lock(cerrojo_carpetas);
    carpetas = calcular();
}

fs::path USUARIO() { return campo_actual(&Carpetas::usuario); }
fs::path MERCADOS() { return campo_actual(&Carpetas::mercados); }
fs::path MINUTOS() { return campo_actual(&Carpetas::minutos); }
fs::path BANCO() { return campo_actual(&Carpetas::banco); }
fs::path ROBUSTEZ() { return campo_actual(&Carpetas::robustez); }
fs::path FLUJOS() { return campo_actual(&Carpetas::flujos); }
fs::path CARTERAS() { return campo_actual(&Carpetas::carteras); }
fs::path TAREAS() { return campo_actual(&Carpetas::tareas); }
fs::path REGISTROS() { return campo_actual(&Carpetas::registros); }
fs::path AJUSTES() { return campo_actual(&Carpetas::ajustes); }
fs::path RECURSOS() { return campo_actual(&Carpetas::recursos); }
bool CONGELADO() { return campo_actual(&Carpetas::congelado); }

const Json& AJUSTES_INICIALES() {
    static const Json defecto = [] {
        Json d = Json::object();
        d["capital"] = 10000.0;
        d["cpu_generador"] = 1.0;
        d["cpu_examinador"] = 0.6;
        return d;
    }();
    return defecto;
}

Json ajustes() {
    Json d = AJUSTES_INICIALES();
    auto l = comun::leer_archivo_json(AJUSTES());
    if (l.estado != comun::EstadoLectura::ok || !l.valor.is_object()) return d;
    // Replaces whole top-level values and keeps keys that have no default. A file holding only
    // capital 2.5 gives 2.5, 1.0 and 0.6.
    for (auto it = l.valor.begin(); it != l.valor.end(); ++it) d[it.key()] = it.value();
    return d;
}

Json guardar_ajustes(const Json& d) {
    // Overlapping saves from two server threads must not lose one another's keys.
    std::lock_guard lock(cerrojo_ajustes);
    // Starts from the file, so its unknown keys survive the rewrite, while unknown keys of `d` are
    // dropped below.
    Json actual = ajustes();
    if (d.is_object()) {
        for (auto it = d.begin(); it != d.end(); ++it)
            if (AJUSTES_INICIALES().contains(it.key())) actual[it.key()] = it.value();
    }
    comun::escribir_atomico(AJUSTES(), comun::escribir_json(actual, comun::EstiloJson::sangrado(1, false)));
    return actual;
}

}  // namespace rutas

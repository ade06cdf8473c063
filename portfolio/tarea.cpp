// The task "cartera <peticion> <resultado>": one build at low priority, its record written
// whole to the result file with the request last, and its text printed.
#include <cstdio>

#include "common/archivos.hpp"
#include "common/entradas.hpp"
#include "common/fallos.hpp"
#include "common/formato.hpp"
#include "generator/banco/almacen.hpp"
#include "portfolio/cargador.hpp"
#include "portfolio/cartera.hpp"
#include "portfolio/textos.hpp"
#include "tasks/tareas.hpp"

namespace cartera {

namespace {

namespace fs = std::filesystem;

// Both files lie directly in the portfolio folder, with the endings the actions give them.
bool en_carpeta(const fs::path& ruta, std::string_view final) {
    const std::string nombre = ruta.filename().string();
    // The name needs something before the ending: ".json" alone is refused.
    if (nombre.size() <= final.size() || !nombre.ends_with(final)) return false;
    std::error_code ec;
    // Resolving both folders before comparing them means that ".." segments and symbolic links
    // cannot make an outside folder look like the portfolio folder, nor a different spelling of it
    // look foreign.
    const auto padre = fs::weakly_canonical(fs::absolute(ruta).parent_path(), ec);
    if (ec) return false;
    const auto carpeta = fs::weakly_canonical(CARPETA(), ec);
    return !ec && padre == carpeta;
}

int fallo(const std::string& texto) {
    std::fprintf(stderr, "%s\n", texto.c_str());
    return 1;
}

}  // namespace

// Bad arguments and an unreadable or malformed request return 1 without a result file. A build
// that fails still writes a record with `ok` false and returns 0, so callers must look at the
// record and not only at the exit code.
int tarea(const std::vector<std::string>& args) {
    if (args.size() < 2) return fallo(textos::USO);
    const fs::path peticion = args[0], resultado = args[1];
    for (const auto& [ruta, final] : {std::pair{peticion, ".peticion.json"}, std::pair{resultado, ".json"}})
        if (!en_carpeta(ruta, final))
            return fallo(comun::formato(textos::FUERA_DE_CARPETA, CARPETA().string().c_str(), ruta.string().c_str()));
    tareas::prioridad_baja();

    const auto texto = comun::leer_texto(peticion);
    if (!texto) return fallo(comun::formato(textos::SIN_PETICION, peticion.string().c_str()));
    Json p;
    try {
        p = comun::leer_json(*texto);
    } catch (const std::exception& e) {
        return fallo(comun::formato(textos::PETICION_MALA, peticion.string().c_str(), e.what()));
    }

    Json r;
    try {
        r = construir(p);
    } catch (...) {
        // Starts from an empty object, so the failure record holds only `ok`, the shortened error
        // text and the request added below.
        r = Json::object();
        r["ok"] = false;
        r["texto"] = comun::cortar_utf8(textos::ERROR + texto_fallo(std::current_exception()), 300);
    }
    // Placed after the try block so that failed builds carry their request too.
    r["peticion"] = p;
    try {
        generador::escribir(resultado, r);
    } catch (const std::exception& e) {
        return fallo(comun::texto_fallo(e));
    }
    // Printed only once the result file has been written, so the text on stdout implies that the
    // record exists.
    std::printf("%s\n", comun::forma_texto(comun::valor_o(r, "texto", "")).c_str());
    std::fflush(stdout);
    return 0;
}

void registrar_cartera() { comun::registrar_entrada("cartera", tarea); }

}  // namespace cartera

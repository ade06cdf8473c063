#include "broker/tarea.hpp"

#include "broker/busqueda.hpp"
#include "broker/conexion.hpp"
#include "broker/descarga.hpp"
#include "broker/mensajes.hpp"
#include "common/archivos.hpp"
#include "common/entradas.hpp"
#include "common/fallos.hpp"
#include "common/json.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"

namespace corredor {

std::filesystem::path RESULTADO() { return rutas::USUARIO() / "corredor_resultado.json"; }

int tarea(const std::vector<std::string>& args) {
    const std::string orden = args.empty() ? std::string() : args[0];
    if (orden == "descargar") {
        tareas::prioridad_baja();
        if (args.size() < 2) throw ErrorCorredor(mensajes::falta_orden());
        descargar(comun::leer_json(args[1]));
        return 0;
    }
    Json r;
    try {
        // A text port goes on as it is: conectar reads it and names it when it is no number.
        Puerto puerto;
        if (args.size() >= 2 && args[1] != "" && args[1] != "0") puerto = args[1];
        if (orden == "probar") {
            r = probar(puerto);
        } else if (orden == "buscar") {
            r = buscar(args.size() >= 3 ? args[2] : std::string(), puerto);
        } else {
            r = Json{{"ok", false}, {"texto", mensajes::ORDEN_DESCONOCIDA}};
        }
    } catch (const std::exception& e) {
        r = Json{{"ok", false}, {"texto", comun::cortar_utf8(e.what(), RESPUESTA_MAX)}};
    }
    comun::EstiloJson estilo;
    estilo.ascii = false;
    // A unique temporary name: a probe and a search at the same time never mix their bytes.
    comun::escribir_atomico(RESULTADO(), comun::escribir_json(r, estilo));
    return 0;
}

void registrar_corredor() { comun::registrar_entrada("corredor", tarea); }

}  // namespace corredor

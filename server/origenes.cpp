// The data-source interface and its defaults: the modules the server links are called directly;
// the MetaTrader 5 import's description and import are the host's to give.
#include "server/origenes.hpp"

#include "download/busqueda.hpp"
#include "download/catalogo.hpp"
#include "download/modulo.hpp"
#include "import/exportados.hpp"
#include "import/importacion.hpp"
#include "import/instalaciones.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace {

Origenes por_defecto() {
    Origenes o;
    o.id_valido = [](std::string_view i) { return descargar::id_valido(i); };
    o.estado = [] { return descargar::ESTADO(); };
    o.buscar = [](const std::string& q, const ParesMercado& hay) {
        std::set<motor::Clave> claves;
        for (const auto& [clase, sim] : hay) claves.insert(motor::Clave{clase, sim});
        Origenes::Busqueda b;
        b.lista = descargar::buscar(q, claves, &b.sin_respuesta);
        return b;
    };
    o.lanzar = [](const std::string& clave, const std::string& nombre, const std::vector<Json>& args) {
        tareas::lanzar(clave, nombre, args);
    };
    o.seguir = [] { en_hilo("descarga", recargar_al_acabar); };
    o.corredor = [](const std::vector<std::string>& args) { return corredor_sincrono(args); };
    o.dormir = [](std::chrono::milliseconds t) { return dormir(t); };
    o.instalaciones = [] { return pasavelas::instalaciones(); };
    o.instalar_script = [] { return pasavelas::instalar_script(); };
    o.exportados = [] { return pasavelas::exportados(); };
    o.servidores = [] { return pasavelas::SERVIDORES(); };
    // describir and importar belong to the host, like VECINOS(): no default.
    return o;
}

}  // namespace

Origenes& ORIGENES() {
    static Origenes o = por_defecto();
    return o;
}

void restaurar_origenes() { ORIGENES() = por_defecto(); }

std::filesystem::path COLA_DESCARGA() { return rutas::USUARIO() / "descarga_cola.json"; }

std::mutex& cerrojo_cola() {
    static std::mutex m;
    return m;
}

}  // namespace servidor

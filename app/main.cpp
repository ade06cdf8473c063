// The host program: no arguments serves the interface; "--tarea <nombre> ..." runs a task entry.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "broker/tarea.hpp"
#include "common/entradas.hpp"
#include "common/formato.hpp"
#include "download/busqueda.hpp"
#include "download/catalogo.hpp"
#include "download/modulo.hpp"
#include "download/tarea.hpp"
#include "export/exportar.hpp"
#include "import/importar.hpp"
#include "engine/constantes.hpp"
#include "generator/examen/tarea_gen.hpp"
#include "generator/bucle/modulo.hpp"
#include "import/importacion.hpp"
#include "paths/rutas.hpp"
#include "portfolio/cartera.hpp"
#include "robustness/pro.hpp"
#include "server/origenes.hpp"
#include "server/servidor.hpp"
#include "workflows/flujo.hpp"

namespace {

namespace textos {
// ayuda fills the placeholders by position: the default port as an int, then the task list and the
// data folder as C strings. A change to their order or type here needs the same change in that
// call.
inline constexpr const char* USO =
    "Uso:\n"
    "  orvanta                    sirve la página en http://127.0.0.1:%d\n"
    "  orvanta --puerto N         la sirve en el puerto N\n"
    "  orvanta --tarea <nombre> [argumentos...]\n"
    "                             ejecuta una tarea en primer plano\n"
    "  orvanta --help | -h        muestra esta ayuda\n"
    "Tareas: %s\n"
    "Carpeta de datos: %s (la variable ORVANTA_DATOS la cambia)\n";
inline constexpr const char* FALTA_TAREA = "Falta el nombre de la tarea tras --tarea.";
inline constexpr const char* TAREA_DESCONOCIDA = "Tarea desconocida: %s. Tareas: %s";
inline constexpr const char* PUERTO_MALO = "Puerto no válido: «%s» (un número de 1 a 65535).";
inline constexpr const char* ARGUMENTO_DESCONOCIDO = "Argumento desconocido: %s (orvanta --help muestra el uso).";
}  // namespace textos

// Runs before any argument is read, because both the help text and the task lookup draw on these
// entries. The order here is not the order shown: the tests expect the names listed
// alphabetically, from cartera to robustez.
void registrar_modulos() {
    // Each module registers its task entries here, in load order.
    generador::registrar_generador();
    cartera::registrar_cartera();
    descargar::registrar_descargar();
    robustez::registrar_robustez();
    flujo::registrar_flujo();
    corredor::registrar_corredor();
}

// The portfolio, download and import modules serve the interface server inside its process.
void conectar_servidor() {
    // A reference to the server's own table, so the assignments outlast this function; a copy
    // would be lost on return.
    auto& v = servidor::VECINOS();
    v.candidatas = cartera::candidatas;
    v.exportar_ea = forjador::exportar;
    v.negativa_ea = forjador::negativa;
    // Builds one object keyed by class, each holding an array of sim, nombre and fuente. The array
    // is assigned before the loop over its rows, so a class without rows still appears, as an
    // empty list.
    v.catalogo = [] {
        comun::Json c = comun::Json::object();
        for (const auto& [clase, filas] : descargar::CATALOGO()) {
            auto& lista = c[clase] = comun::Json::array();
            for (const auto& m : filas) lista.push_back({{"sim", m.sim}, {"nombre", m.nombre}, {"fuente", m.fuente}});
        }
        return c;
    };
    v.listado = [] { return descargar::catalogo(); };
    v.importar = [](std::string_view texto, const std::string& clase, const std::string& sim,
                    const std::string& velas, const std::string& zona) {
        auto r = importar::importar(texto, clase, sim, velas, zona);
        return servidor::Resultado{r.ok, r.texto};
    };
    auto& o = servidor::ORIGENES();
    o.describir = [](const comun::Json& reloj) { return pasavelas::describir(reloj); };
    o.importar = [](const std::vector<std::string>& rutas, const comun::Json& manual) {
        auto r = pasavelas::importar(rutas, manual);
        return servidor::ImportacionMt5{r.ok, std::move(r.mensaje), std::move(r.detalle)};
    };
}

// The separator goes in only once the text has content, so two names give "cartera, corredor" and
// an empty registry gives an empty string.
std::string lista_tareas() {
    std::string r;
    for (const auto& nombre : comun::nombres_entradas()) r += (r.empty() ? "" : ", ") + nombre;
    return r;
}

int ayuda() {
    // The c_str() pointers belong to temporaries that live until the end of this statement, so
    // formatting and printing stay in one expression.
    std::fputs(comun::formato(textos::USO, rutas::PUERTO, lista_tareas().c_str(), rutas::USUARIO().string().c_str())
                   .c_str(),
               stdout);
    return 0;
}

// Background threads may still run: end here without static destructors racing them.
[[noreturn]] void terminar(int codigo) {
    // _Exit does not flush the C streams, so text still buffered would be lost without these two
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(codigo);
}

// Never returns normally: once iniciar ends or throws, terminar closes the process. The int result
// only lets callers write "return servir(...)". An exception from preparar or atender_senales
// passes to main's handler instead.
int servir(int puerto) {
    // Start-up begins before the stop signals are heard, so none of them comes too early.
    servidor::preparar(puerto);
    servidor::atender_senales();
    try {
        servidor::iniciar(puerto);
    } catch (const std::exception& e) {
        // A port already taken: the background loops have started, so no normal return.
        std::fprintf(stderr, "Error: %s\n", e.what());
        terminar(1);
    }
    terminar(0);
}

// Takes what follows "--tarea": the first element picks the entry and the rest are its arguments,
// so "--tarea flujo nada" hands the entry just "nada". The entry's result becomes the exit code.
int tarea(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "%s\n", textos::FALTA_TAREA);
        return 2;
    }
    const auto* entrada = comun::buscar_entrada(args[0]);
    if (!entrada) {
        std::fprintf(stderr, "%s\n", comun::formato(textos::TAREA_DESCONOCIDA, args[0].c_str(), lista_tareas().c_str()).c_str());
        return 2;
    }
    return (*entrada)(std::vector<std::string>(args.begin() + 1, args.end()));
}

// "--puerto N": a whole number from 1 to 65535, nothing else.
int puerto(const std::vector<std::string>& args) {
    // args still includes "--puerto" itself, hence the size of 2. A missing number and a surplus
    // argument both become empty text, which is refused below.
    const std::string texto = args.size() == 2 ? args[1] : "";
    int n = 0;
    const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    // from_chars stops at the first character that doesn't fit: "80x" yields 80 with fin on the
    // "x", so the end check refuses it. A number too big for int sets error, while "65536" parses
    // and fails the range check.
    if (texto.empty() || error != std::errc() || fin != texto.data() + texto.size() || n < 1 || n > 65535) {
        std::fprintf(stderr, "%s\n", comun::formato(textos::PUERTO_MALO, texto.c_str()).c_str());
        return 2;
    }
    return servir(n);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        rutas::iniciar();
        descargar::iniciar();
        motor::iniciar();
        generador::iniciar();
        registrar_modulos();
        std::vector<std::string> args(argv + 1, argv + argc);
        conectar_servidor();
        if (args.empty()) return servir(rutas::PUERTO);
        if (args[0] == "--help" || args[0] == "-h") return ayuda();
        // tarea receives the arguments without the flag, whereas puerto gets the whole vector and
        // counts it.
        if (args[0] == "--tarea") return tarea(std::vector<std::string>(args.begin() + 1, args.end()));
        if (args[0] == "--puerto") return puerto(args);
        std::fprintf(stderr, "%s\n", comun::formato(textos::ARGUMENTO_DESCONOCIDO, args[0].c_str()).c_str());
        // Exit code 2 marks a command line that was not understood; 1 marks an exception caught
        // below.
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}

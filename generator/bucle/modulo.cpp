/*
 * Keeps the module's start-up, its CPU share and the stop marker. iniciar must run before the
 * share is read, or TOPE_CPU still gives 1.0; limitar may replace it later through fijar_TOPE_CPU.
 */
#include "generator/bucle/modulo.hpp"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/archivos.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/lab/simulacion.hpp"
#include "paths/rutas.hpp"

namespace generador {

namespace {

std::once_flag cargado;
std::atomic<double> tope_cpu{1.0};

}  // namespace

void iniciar() {
    std::call_once(cargado, [] {
        iniciar_archivos();
        instalar_simulacion();
        tope_cpu.store(tope_cpu_de(rutas::ajustes()));
    });
}

comun::Azar& ALEA() {
    static comun::Azar alea;
    return alea;
}

double TOPE_CPU() {
    return tope_cpu.load();
}

void fijar_TOPE_CPU(double tope) {
    tope_cpu.store(tope);
}

double tope_cpu_de(const comun::Json& ajustes) {
    if (!ajustes.is_object()) return 1.0;
    const auto it = ajustes.find("cpu_generador");
    if (it == ajustes.end() || !it->is_number()) return 1.0;
    const double tope = it->get<double>();
    // 0.5 and 4 pass unchanged, while 0, -2 or infinity give 1.0.
    return std::isfinite(tope) && tope > 0 ? tope : 1.0;
}

void pedir_parada() {
    const auto ruta = PARAR();
    std::filesystem::create_directories(ruta.parent_path());
    // The file's content is empty because parada_pedida looks only at whether it exists.
    comun::escribir_atomico(ruta, "");
}

bool parada_pedida() {
    std::error_code error;
    // With the error code, a failed lookup reads as no stop asked for instead of throwing.
    return std::filesystem::exists(PARAR(), error);
}

void quitar_parada() {
    std::error_code error;
    std::filesystem::remove(PARAR(), error);
}

}  // namespace generador

#pragma once
// The generator module's start-up and its module-wide state: limits, locks, the random
// generator of the detail and stress test, the CPU share, the stop marker, and the engine's
// own trade function and signal walk kept before the replacements take the engine's slots.
#include <cstdint>
#include <mutex>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/simulador.hpp"
#include "generator/banco/admision.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/estadisticas.hpp"

namespace generador {

inline constexpr int ESTANCADA = 12;        // generations without improvement: stagnation

// Loads the module, once per process (later calls do nothing): binds the bank files, keeps
// the engine's installed trade function and walk and installs operar2 / simular2 in their
// slots, and reads the CPU share from the settings. The paths and the engine start first,
// and no thread may run strategies yet.
void iniciar();

// CERROJO_R() and CERROJO(), INTENTOS_RESERVA, BANCO_MAX, MAX_FAMILIA and DIA_NS live with the
// store, the admission and the statistics.
// Unseeded generator of the strategy detail and the stress test; use it under CERROJO().
comun::Azar& ALEA();

// Share of one core the process's work may use.
double TOPE_CPU();
void fijar_TOPE_CPU(double tope);
// The share a settings record gives: "cpu_generador" when a positive finite number, else 1.0.
double tope_cpu_de(const comun::Json& ajustes);

// The stop marker: an empty "PARAR" in the bank folder asks the running generator to stop.
// Only its existence counts; each call reads the current path.
void pedir_parada();
bool parada_pedida();
void quitar_parada();

// The engine's trade function and walk as installed before iniciar(); the engine's own
// until then.
motor::FuncionOperar operar_previo();
motor::FuncionSimular simular_previo();

}  // namespace generador

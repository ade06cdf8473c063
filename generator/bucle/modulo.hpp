#pragma once
// The generator module's start-up, and the list of every piece of its module-wide state: where
// each is declared and who may change it. Nothing else in the module outlives a call.
//
//  state                               declared in          changed by
//  ----------------------------------  -------------------  --------------------------------------
//  bank folder's file paths            archivos_gen.hpp     iniciar(); fijar_archivos (a study
//                                                           pointing them at its folder);
//                                                           reiniciar_archivos (tests)
//  engine's slots and the functions    simulacion.hpp       instalar_simulacion(), once: iniciar()
//   they held before (operar_previo,                        and every LabGen constructor
//   simular_previo)
//  store's JSON writer slot            almacen.hpp          limitar(), once, to measure the CPU
//                                                           throttle around every write. It stays
//                                                           a slot because the store sits below
//                                                           the throttle and must not call up.
//  CERROJO_R (bank and results files)  almacen.hpp          any thread, around a read-modify-write
//  CERROJO (shared laboratories)       almacen.hpp          any thread using lab_de laboratories
//  laboratories by class (LABS)        preparar.hpp         lab_de (first use), vaciar_labs (after
//                                                           a rescan of the candle files)
//  CPU share (TOPE_CPU)                here                 iniciar() from the settings; limitar()
//  the throttle (FRENO) and its arming freno.hpp            limitar()
//  stop marker (a file, "PARAR")       here                 pedir_parada (any process),
//                                                           quitar_parada (the loop, at its end)
//  random generator of the detail and  here                 its users, under CERROJO()
//   stress test (ALEA)
//
// Memos of masks, series and calendars hang on the engine's data objects (caches.hpp) and die
// with them; they are not module state. The workers of a run share them under each object's lock.
#include <cstdint>

#include "common/azar.hpp"
#include "common/json.hpp"

namespace generador {

inline constexpr int ESTANCADA = 12;        // generations without improvement: stagnation

// Loads the module, once per process (later calls do nothing): binds the bank files, puts the
// generator's trade function and walk in the engine's slots (instalar_simulacion) and reads
// the CPU share from the settings. The paths and the engine start first.
void iniciar();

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

}  // namespace generador

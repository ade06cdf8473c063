#pragma once
// The bank entry: the 22-key record of one strategy in the bank, its id and its bank key.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "common/json.hpp"
#include "generator/genoma/estadisticas.hpp"

namespace generador {

using comun::Json;

// "G" and the number with at least five digits: 12 gives G00012, 123456 gives G123456.
std::string id_banco(std::int64_t numero);

// Symbol, time frame, side and genome key joined by "|" (the side 1 gives "1", -1 gives "-1").
std::string clave_banco(const Json& sim, const Json& tf, const Json& lado, const std::string& clave_genoma);

// Local time as "%d/%m/%Y %H:%M".
std::string hora_local(std::chrono::system_clock::time_point t);

// What the generation loop knows of a blind winner when it offers it to the bank.
struct DatosEntrada {
    std::int64_t numero = 0;                        // the id's number
    const Json* cfg = nullptr;                      // the run configuration
    const Json* genoma = nullptr;                   // the genome
    Estadisticas eleccion;                          // statistics of the selection segment
    Estadisticas ciegas;                            // statistics of the blind segment
    double nota = 0.0;                              // fitness score on the selection segment
    std::int64_t generacion = 0;                    // generation of the run, from 1
    std::span<const OpMedida> seleccion, ciego;     // trades of both segments, engine order
    std::int64_t corte_ns = 0;                      // boundary between selection and blind
    std::chrono::system_clock::time_point hora{};   // time of the admission
};

// The 22-key bank entry, keys in their fixed order. Missing keys of the configuration or the
// genome fail with comun::ErrorClave.
Json entrada_banco(const DatosEntrada& d);

}  // namespace generador

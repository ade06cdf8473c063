#pragma once
// The fitness score of a statistics record under the configured ranking.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/json.hpp"
#include "generator/bucle/estadisticas.hpp"

namespace generador {

using comun::Json;

// The fitness score of statistics record `m` under generator configuration `cfg`. Missing
// always-read keys (ops, anual, caida, pf, min_ops) fail with comun::ErrorClave.
double nota(const Json& m, const Json& cfg);

// The quick challenge score (pass probability from 0 to 1) of a strategy's trades over
// desde..hasta for one funding rule: the ranking "fondeo" reads it. A slot installed at
// start-up (tests put a stand-in there); empty, it is the challenge module's own score.
using NotaRapida = std::function<double(std::span<const OpMedida> ops, std::int64_t desde_ns,
                                        std::int64_t hasta_ns, const std::string& regla_id)>;
void fijar_nota_rapida(NotaRapida fn);
// Calls the installed quick score, or the challenge module's own.
double nota_rapida(std::span<const OpMedida> ops, std::int64_t desde_ns, std::int64_t hasta_ns,
                   const std::string& regla_id);

// Scores a selection run: under the ranking "fondeo", with enough trades, first stores the
// quick challenge score under m["fondeo"]; then returns nota(m, cfg).
double puntuar(Json& m, std::span<const OpMedida> ops, std::int64_t ta_ns, std::int64_t corte_ns, const Json& cfg);

}  // namespace generador

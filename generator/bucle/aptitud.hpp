#pragma once
// The fitness score of a statistics record under the configured ranking.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/json.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/genoma/config.hpp"

namespace generador {

using comun::Json;

// The fitness score of statistics `m` under the criteria of a generator configuration.
double nota(const Estadisticas& m, const Criterios& cfg);
// The same of a statistics record under a configuration record. Missing always-read keys
// (ops, anual, caida, pf, min_ops) fail with comun::ErrorClave.
double nota(const Json& m, const Json& cfg);

// The quick challenge score (pass probability from 0 to 1) of a strategy's trades over
// desde..hasta for one funding rule: the ranking "fondeo" reads it.
using NotaRapida = std::function<double(std::span<const OpMedida> ops, std::int64_t desde_ns,
                                        std::int64_t hasta_ns, const std::string& regla_id)>;
// The challenge module's own quick score.
double nota_rapida(std::span<const OpMedida> ops, std::int64_t desde_ns, std::int64_t hasta_ns,
                   const std::string& regla_id);

// Scores a selection run: under the ranking "fondeo", with enough trades, first stores the
// quick challenge score `rapida` gives (m.fondeo, or m["fondeo"]); then returns nota(m, cfg).
double puntuar(Estadisticas& m, std::span<const OpMedida> ops, std::int64_t ta_ns, std::int64_t corte_ns,
               const Criterios& cfg, const NotaRapida& rapida = nota_rapida);
double puntuar(Json& m, std::span<const OpMedida> ops, std::int64_t ta_ns, std::int64_t corte_ns, const Json& cfg,
               const NotaRapida& rapida = nota_rapida);

}  // namespace generador

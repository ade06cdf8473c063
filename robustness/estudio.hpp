#pragma once
// What every robustness test stands on: the module's one random generator, a strategy loaded
// by its id from the bank or the archives, a genome run over a span, and the score of a run.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/lab.hpp"
#include "generator/genoma/estadisticas.hpp"

namespace generador {
class LabGen;
class Criterios;
}  // namespace generador

namespace robustez {

using comun::Json;

// The module's random generator, seeded with 2026 on first use and never reseeded: one process
// that makes the same calls in the same order gets the same draws.
comun::Azar& rng();

// The stop of a study that cannot start. Not a std::exception on purpose: the handlers of
// ordinary errors must let it pass to the few places that end the study on it.
class Parada {
public:
    explicit Parada(std::string texto) : texto_(std::move(texto)) {}
    const std::string& texto() const noexcept { return texto_; }

private:
    std::string texto_;
};

// Segment times of a strategy in ns: selection [ta, corte), blind [corte, tr), reserve [tr, tb).
// A study works on [ta, tr).
struct Tiempos {
    std::int64_t ta = 0, corte = 0, tr = 0, tb = 0;
};

struct Cargada {
    Json b;                                 // the entry as stored (bank entry with results, or archive line)
    std::shared_ptr<generador::LabGen> lab; // the shared laboratory of its class
    Json cfg;                               // run configuration: clase, sim, tf, lado, tamano, riesgo_pct, cartera
    std::vector<motor::Clave> mb;           // member markets
    Json x;                                 // the genome ("gen" decoded when stored as text)
    Tiempos t;
};

// Strategy `ident` from the bank (results laid over), else the last line holding it in
// archivo_probadas.jsonl, else in archivo_suspendidas.jsonl. A non-empty `carpeta` first
// repoints the generator's bank files there for the rest of the process. Parada("No encuentro
// <id>") when nothing holds it; a damaged line of an archive read fails with comun::ErrorJson.
Cargada cargar(std::string_view ident, const std::string& carpeta = "");

// A run of a genome over a span: its statistics (nothing after a failure) and its trades.
struct Evaluacion {
    std::optional<generador::Estadisticas> m;
    std::vector<motor::Operacion> o;
};

// Genome `x` under run configuration `cfg` on the members `mb` over [a, z). Never fails: any
// failure gives (nothing, no trades). Callers sharing the laboratory hold generador::CERROJO().
Evaluacion evaluar(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                   std::int64_t a, std::int64_t z);

// Scores for a minimum of `min_ops` trades under the generator's default ranking; the failed
// score (-99.0) without measures.
class Puntuador {
public:
    explicit Puntuador(std::int64_t min_ops);
    double operator()(const std::optional<generador::Estadisticas>& m) const;

private:
    std::shared_ptr<const generador::Criterios> criterios_;
};
double nota(const std::optional<generador::Estadisticas>& m, std::int64_t min_ops);
// The same of a statistics record; null and {} score -99.0.
double nota(const Json& m, std::int64_t min_ops);

}  // namespace robustez

#pragma once
// Walk-forward: the studied span cut into windows, each optimised on its in-sample part and
// run untouched on the out-of-sample part that follows; and the matrix of walk-forwards over
// numbers of windows and out-of-sample shares.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "common/azar.hpp"
#include "common/json.hpp"
#include "engine/lab.hpp"
#include "robustness/estudio.hpp"

namespace generador {
class LabGen;
}

namespace robustez {

using comun::Json;

// One window: in-sample [ini, fin_d), out-of-sample [fin_d, fin_f), in ns; min_ops is the
// optimiser's minimum of trades there.
struct Ventana {
    std::int64_t ini = 0, fin_d = 0, fin_f = 0;
    std::int64_t min_ops = 0;
};

// The windows of [ta, tr) for `tramos` windows (at least 1) and an out-of-sample share
// `fuera` in (0, 1): out-of-sample parts consecutive up to tr; rolling in-sample parts of one
// length, anchored ones all from ta.
std::vector<Ventana> ventanas(std::int64_t ta, std::int64_t tr, int tramos, double fuera, bool anclado);

// A run of genome y over [a, z), as evaluar gives it.
using EvaluadorTramo = std::function<Evaluacion(const Json& y, std::int64_t a, std::int64_t z)>;

struct OpcionesWF {
    int tramos = 5;
    double fuera = 0.25;
    std::size_t presupuesto = 25;  // the optimiser's budget in each window
    bool anclado = false;
};

// Walk-forward over any evaluation, the optimiser drawing from `azar`.
Json walk_forward(const EvaluadorTramo& ev, const Json& x, std::int64_t ta, std::int64_t tr, const OpcionesWF& o,
                  comun::Azar& azar);

// The walk-forward record: ok, tramos (rows tramo, dentro, fuera, desde, hasta), fuera (the
// engine's measures of the joined out-of-sample trades, null without any), wfe,
// tramos_ganadores, dentro_medio. Draws from the module's generator in every window.
Json walk_forward(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                  std::int64_t ta, std::int64_t tr, int tramos = 5, double fuera = 0.25, std::size_t presupuesto = 25,
                  bool anclado = false);

// The walk-forward record of one combination (windows, out-of-sample share).
using CorridaWF = std::function<Json(int tramos, double fuera)>;

inline const std::vector<int> TRAMOS_MATRIZ{3, 5, 7, 10};
inline const std::vector<double> FUERAS_MATRIZ{0.15, 0.2, 0.25, 0.3};

// The matrix record: ok (some 3 × 3 block of neighbouring combinations all pass), aprobadas,
// total, detalle (key "3×15%" -> [ok, wfe, out-of-sample annual or null]). One progress line per
// combination goes to `salida`, flushed as it ends.
Json matriz_con(const CorridaWF& wf, const std::vector<int>& tramos, const std::vector<double>& fueras,
                std::ostream& salida);

// The matrix of rolling walk-forwards, printed to the standard output.
Json matriz_wf(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
               std::int64_t ta, std::int64_t tr, std::size_t presupuesto = 15,
               const std::vector<int>& tramos = TRAMOS_MATRIZ, const std::vector<double>& fueras = FUERAS_MATRIZ);

}  // namespace robustez

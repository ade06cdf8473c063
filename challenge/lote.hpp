#pragma once
// The challenge replay for all start days at once: every phase of every account at every size
// multiplier from every start day of one daily series, with the outcomes of the day-by-day rules.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "challenge/examen.hpp"
#include "challenge/plantillas.hpp"

namespace fondeo {

// One daily series (fractions of the capital) prepared for phases that start on any of its days.
// Row i is a phase started on day i; it may use at most W days.
class Base {
public:
    static constexpr int W = MAX_DIAS;

    explicit Base(std::span<const double> v);

    std::int64_t N() const { return static_cast<std::int64_t>(v_.size()); }
    std::span<const double> valores() const { return v_; }
    // Days the phase of row i may use: the smaller of W and N - i.
    std::int64_t largo(std::int64_t i) const;

    // Per row: the outcome code and the day after the deciding day (i + largo when undecided).
    struct Resultado {
        std::vector<Codigo> cod;
        std::vector<std::int64_t> sig;
    };
    // One result per target (percent of capital), for every row, at size multiplier m.
    std::vector<Resultado> fase(const Regla& regla, double m, std::span<const double> objetivos) const;

    // The phase of one row for one target.
    FinFase fila(std::int64_t i, const Regla& regla, double m, double objetivo) const;

private:
    std::vector<double> v_;
};

// Final code and the day after the last decided day of the attempts from `inicios` (codes 0 to
// 3 as in the day-by-day replay, 4 unfinished).
struct Cadena {
    std::vector<Codigo> est;
    std::vector<std::int64_t> fin;
};
Cadena cadena(const Base& B, std::span<const std::int64_t> inicios, const Regla& regla, double m);

// Statistics by (account id, multiplier); null where fewer than 20 attempts count.
using ResultadoLote = std::map<std::pair<std::string, double>, std::optional<Estadistica>>;

ResultadoLote examen_lote(std::span<const double> diario_pct, std::span<const Regla> reglas,
                          std::span<const double> mults, bool circular = false);
// Records are converted once; each needs "id" besides the replay's keys.
ResultadoLote examen_lote(std::span<const double> diario_pct, const Json& reglas, std::span<const double> mults,
                          bool circular = false);

}  // namespace fondeo

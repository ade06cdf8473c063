#pragma once
// The filter code pieces: a filter gene as MQL5 text that tests it on bar i, on the strategy's
// own bars or, through its own function, on the closed bars of a higher time frame.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace forjador {

using comun::Json;

// A prelude that computes what the test needs (may be empty) and the condition on bar i.
struct PiezaFiltro {
    std::string preludio, condicion;
};

// The statement for the template's Filtros(i), and the function of a higher-time-frame filter.
struct FiltroCompleto {
    std::string sentencia;
    std::optional<std::string> funcion;
};

// The higher time frames a filter may use, with the seconds of one bar.
struct SegTf {
    std::string_view tf;
    int segundos;
};
extern const std::array<SegTf, 3> SEG_TF;
// Seconds of a higher time frame, or nothing when a filter may not use it.
std::optional<int> seg_tf(std::string_view tf);

// The piece of gene z ("t", "sobre", "n", "lim", "pct", "k", "dias", "meses", "desde", "hasta";
// "tf" is not read), or nothing when its type has no piece. ErrorForjador or comun::ErrorClave
// for a gene without "t", an "hora" gene without "desde" or "hasta", or a field that is not a
// number where a number is written.
std::optional<PiezaFiltro> filtro(const Json& z);

// Gene z with the numbers its piece reads ("n", "lim", "pct", "k") filled in where it leaves
// them out, with the values the piece takes for them.
Json con_numeros(const Json& z);

// The final text of gene z numbered j: on its own time frame one statement; on a higher one
// the function FiltroSup<j> and the statement that calls it. Nothing when `filtro` has no
// piece; ErrorForjador for a "tf" outside SEG_TF.
std::optional<FiltroCompleto> filtro_completo(const Json& z, int j);

}  // namespace forjador

#pragma once
// The signal code pieces: the body of the Expert Advisor's function Senal(i, lado) for each
// signal family, with the genome's parameters written into it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace forjador {

using comun::Json;

// Every piece starts with this line: A is true on the long side.
inline constexpr std::string_view PREFIJO_SENAL = "   bool A = (lado > 0);\n";

// The body of Senal for family `fam` with parameters `p` (a list; null counts as empty, a
// missing parameter reads 0), or nothing when the family has no piece. ErrorForjador for a
// Fibonacci level outside 0..3, a "patron" index outside 0..4, or a parameter that the piece
// writes and that is not a number.
std::optional<std::string> senal(std::string_view fam, const Json& p);

// The families that have a piece, sorted by character code: the genome's families and the
// older "patron".
const std::vector<std::string>& SOPORTADAS();

}  // namespace forjador

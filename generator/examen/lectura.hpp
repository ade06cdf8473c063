#pragma once
// The reading of a strategy's trades in multiples of the risk: mean R, hit rate, average win
// and loss, their ratio and the hit rate it needs, the best trade against the average win,
// the weight of the three best trades and a word on the size of the sample.
#include <span>
#include <string_view>

#include "common/json.hpp"

namespace generador {

using comun::Json;

namespace textos {
inline constexpr std::string_view MUESTRA_INSUFICIENTE = "insuficiente";  // below 30 trades
inline constexpr std::string_view MUESTRA_ACEPTABLE = "aceptable";        // 30 to 99
inline constexpr std::string_view MUESTRA_SERIA = "seria";                // 100 or more
}  // namespace textos

// The ten-key reading {"operaciones", "r_medio", "aciertos", "ganancia_media_R",
// "perdida_media_R", "ratio", "acierto_necesario", "mayor_entre_media", "peso_3_mejores",
// "muestra"} of the trades' net results `r` (fractions of capital) and their R multiples `Rs`,
// same order. A trade of 0 R counts as a loss. comun::ErrorValor unless both hold the same
// number of trades, at least one.
Json lectura(std::span<const double> r, std::span<const double> Rs);

}  // namespace generador

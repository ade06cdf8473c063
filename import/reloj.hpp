#pragma once
// Broker server clocks: a winter offset and a daylight-saving rule. The daylight flags of a
// rule, the New York hour at which a market opens its week, the clock found from week opens,
// server times turned into UTC and the clock told in one sentence.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace date {
class time_zone;
}

namespace pasavelas {

using comun::Json;

// The rules, in the order every finder tries them.
inline constexpr std::array<std::string_view, 3> REGLAS = {"europa", "eeuu", "ninguno"};
// Winter offsets the finders try, both ends included.
inline constexpr int W_MIN = -6, W_MAX = 14;
// A gap longer than this (36 h) between two bars opens a week.
inline constexpr std::int64_t HUECO_SEMANA = 129600;
// Fewest week opens `detectar` works with.
inline constexpr std::size_t MIN_APERTURAS = 20;

// The offsets of one zone over a span of UTC seconds: the instants of its changes, computed
// once, and the state of each stretch, looked up by binary search.
class Tramos {
public:
    // No zone: offset 0 and no summer time everywhere.
    Tramos() = default;
    Tramos(const date::time_zone* zona, std::int64_t desde, std::int64_t hasta);
    // The zone's whole offset from UTC (seconds) at t, and whether it is on summer time.
    std::int64_t desfase(std::int64_t t) const { return desfases_.empty() ? 0 : desfases_[tramo(t)]; }
    int verano(std::int64_t t) const { return veranos_.empty() ? 0 : veranos_[tramo(t)]; }

private:
    std::size_t tramo(std::int64_t t) const;
    std::vector<std::int64_t> inicios_;
    std::vector<std::int64_t> desfases_;
    std::vector<std::uint8_t> veranos_;
};

// The stretches of a rule's zone over [desde, hasta] ("ninguno": none; "europa": London; any
// other text: New York).
Tramos tramos_regla(std::string_view regla, std::int64_t desde, std::int64_t hasta);
// New York's stretches.
Tramos tramos_ny(std::int64_t desde, std::int64_t hasta);

// The rule's daylight-saving flag (1 or 0) at each UTC instant.
std::vector<int> _verano(std::span<const std::int64_t> utc, std::string_view regla);

// New York hour at which the market's week opens on Sunday: 17 for forex, 18 for precious
// metals and US stock indices; nothing for the rest.
std::optional<int> ancla_ny(std::string_view simbolo, std::string_view clase);

struct Apertura {
    int desfase;
    std::string regla;
    double acierto;  // share of the week opens that fall on Sunday at the anchor hour
    bool operator==(const Apertura&) const = default;
};
// The clock under which most week opens of the series fall on Sunday at `ancla` in New York;
// nothing with fewer than 20 week opens.
std::optional<Apertura> detectar(std::span<const std::int64_t> t_srv, int ancla);

// Server seconds to UTC seconds under (w, regla); with `diario` each value floored to its day.
std::vector<std::int64_t> a_utc(std::span<const std::int64_t> t_srv, int w, std::string_view regla,
                                bool diario = false);
// The same with the rule's stretches already built (they must cover every t − w × 3600).
void a_utc(std::span<const std::int64_t> t_srv, int w, const Tramos& regla, std::vector<std::int64_t>& utc);

// One Spanish sentence for a server clock record; "sin averiguar" for null or {}.
// ErrorPasavelas when a non-empty record lacks "desfase" or "regla", or holds a bad one.
std::string describir(const Json& srv);

}  // namespace pasavelas

#pragma once
// Indicators that several signal families and filters share, each computed once per data
// object: Supertrend direction (in the bounded shared-series table, as genomes ask for many
// periods and multipliers), and in the memo the Ichimoku lines, the previous New-York
// session's levels and the session VWAP. Values at bar i read bars up to i only.
#include <memory>

#include "engine/datos.hpp"
#include "generator/lab/series.hpp"

namespace generador {

struct Ichimoku {
    Serie ten, kij;  // conversion and base lines (from bars 8 and 25)
    Serie a, b;      // leading spans, drawn 26 bars after the bars they come from
};

struct Diario {
    Serie alto, bajo, cierre;  // of the previous New-York day that has bars
};

// Direction +1 / -1, 0 before the first close beyond a band; ATR of period n (ta::Error when
// refused), bands mult ATRs from the middle of the bar. Shared key ("st", n, mult).
std::shared_ptr<const Serie> supertrend(const motor::Datos& D, int n, double mult);
// Key ("ichi").
std::shared_ptr<const Ichimoku> ichimoku(const motor::Datos& D);
// Key ("diario"); the first day of the data is NaN.
std::shared_ptr<const Diario> diario(const motor::Datos& D);
// Key ("vwap"): typical price weighted by volume from the day's first bar; NaN until the
// day has volume.
std::shared_ptr<const Serie> vwap(const motor::Datos& D);

}  // namespace generador

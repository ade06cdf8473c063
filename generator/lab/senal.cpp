/*
 * Maps the family name of a signal gene to the function that computes its events. One constant
 * table drives both the dispatch and the list of known names, so a family added there appears in
 * both. senal turns the numeric side into a buy flag, scans the table and hands over the data, the
 * name and the parameters as they came; the family functions do the calculation and any reading of
 * the parameters.
 */
#include "generator/lab/senal.hpp"

#include <array>
#include <string>

#include "common/errores.hpp"
#include "generator/lab/familias.hpp"
#include "generator/genoma/textos.hpp"

namespace generador {

namespace {

// One table row. The function also receives the name, which lets several rows share it: "cci" and
// "williams" both lead to oscilador_zona, which can tell them apart only by that argument.
struct Rama {
    std::string_view fam;
    familias::Familia calcular;
};

// The first name that matches decides.
constexpr std::array RAMAS = {
    Rama{"obv", familias::obv},
    Rama{"mfi", familias::mfi},
    Rama{"ruptura_volumen", familias::ruptura_volumen},
    Rama{"vela_volumen", familias::vela_volumen},
    Rama{"chaikin", familias::chaikin},
    Rama{"vwap", familias::vwap},
    Rama{"rsi", familias::del_motor},
    Rama{"boll", familias::del_motor},
    Rama{"donchian", familias::del_motor},
    Rama{"ema", familias::del_motor},
    Rama{"momento", familias::del_motor},
    Rama{"keltner", familias::del_motor},
    Rama{"interior", familias::del_motor},
    Rama{"envolvente", familias::velas},
    Rama{"vela_martillo", familias::velas},
    Rama{"vela_estrella", familias::velas},
    Rama{"vela_doji_estrella", familias::velas},
    Rama{"vela_soldados", familias::velas},
    Rama{"vela_harami", familias::velas},
    Rama{"vela_penetrante", familias::velas},
    Rama{"vela_3dentro", familias::velas},
    Rama{"vela_3fuera", familias::velas},
    Rama{"vela_marubozu", familias::velas},
    Rama{"vela_cinturon", familias::velas},
    Rama{"vela_kicking", familias::velas},
    Rama{"patron", familias::patron},
    Rama{"macd", familias::macd},
    Rama{"estocastico", familias::oscilador_zona},
    Rama{"stochrsi", familias::oscilador_zona},
    Rama{"cci", familias::oscilador_zona},
    Rama{"cmo", familias::oscilador_zona},
    Rama{"williams", familias::oscilador_zona},
    Rama{"ultosc", familias::oscilador_zona},
    Rama{"di", familias::di},
    Rama{"adx_sube", familias::adx_sube},
    Rama{"sar", familias::sar},
    Rama{"supertrend", familias::supertrend},
    Rama{"ichimoku", familias::ichimoku},
    Rama{"precio_media", familias::precio_media},
    Rama{"kama", familias::kama},
    Rama{"hull", familias::hull},
    Rama{"trix", familias::trix},
    Rama{"pendiente", familias::pendiente},
    Rama{"medias_triple", familias::medias_triple},
    Rama{"aroon", familias::aroon},
    Rama{"hueco", familias::hueco},
    Rama{"squeeze", familias::squeeze},
    Rama{"nr7", familias::nr7},
    Rama{"dia_anterior", familias::dia_anterior},
    Rama{"pivote", familias::pivote},
    Rama{"rango_apertura", familias::rango_apertura},
    Rama{"fib_rebote", familias::fibonacci},
    Rama{"fib_ruptura", familias::fibonacci},
    Rama{"doble_suelo", familias::doble_suelo},
};

}  // namespace

motor::Mascara senal(const motor::Datos& D, std::string_view fam, std::span<const double> p, double lado) {
    // Zero and NaN fail this comparison and therefore select the sell side.
    const bool compra = lado > 0;
    // The match is exact, so a different case or a mere prefix such as "vela" finds no row.
    for (const Rama& rama : RAMAS)
        if (rama.fam == fam) return rama.calcular(D, fam, p, compra);
    // Reached only after the whole table has been tried; an unknown family raises an error instead
    // of returning an empty mask that would look like a signal without events.
    throw comun::ErrorValor(std::string(textos::SENAL_DESCONOCIDA) + std::string(fam));
}

// The views point at the string literals of the table, so they stay valid after the returned
// vector is gone.
std::vector<std::string_view> familias_conocidas() {
    std::vector<std::string_view> r;
    for (const Rama& rama : RAMAS) r.push_back(rama.fam);
    return r;
}

}  // namespace generador

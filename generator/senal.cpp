/*
 * Turns a family name into entry events: a constant table pairs each name with its calculation,
 * and the lookup scans it in order and returns the result of the first match. The list of known
 * families is built from the same table, so a new row appears in both at once.
 */
#include "generator/senal.hpp"

#include <array>
#include <string>

#include "common/errores.hpp"
#include "generator/familias.hpp"
#include "generator/textos.hpp"

namespace generador {

namespace {

struct Rama {
    // Handed on to the calculation too, since one function serves several names, such as rsi and
    // boll.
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
};

}  // namespace

motor::Mascara senal(const motor::Datos& D, std::string_view fam, std::span<const double> p, double lado) {
    // Any side above zero means buy; zero and negative values both count as sell.
    const bool compra = lado > 0;
    for (const Rama& rama : RAMAS)
        if (rama.fam == fam) return rama.calcular(D, fam, p, compra);
    // An unknown name fails with the name in the message instead of giving an empty mask.
    throw comun::ErrorValor(std::string(textos::SENAL_DESCONOCIDA) + std::string(fam));
}

std::vector<std::string_view> familias_conocidas() {
    std::vector<std::string_view> r;
    for (const Rama& rama : RAMAS) r.push_back(rama.fam);
    return r;
}

}  // namespace generador

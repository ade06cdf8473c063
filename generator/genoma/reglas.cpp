/*
 * Describes a genome in Spanish sentences: when it enters, which filters must hold and how it
 * exits. reglas starts the work for a whole genome, calling frase_senal once per side,
 * frase_filtro once per filter, and the helpers for the exit and the order. Two constant tables
 * pair a family or filter kind with a small function, which receives a context with the gene and
 * the side words already chosen. Unknown families, filter kinds, exit kinds and time frames throw,
 * while an unknown order kind reads as an entry at the next open.
 */
#include "generator/genoma/reglas.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "generator/genoma/catalogo.hpp"

namespace generador {

namespace {

using comun::Json;

// ---------------------------------------------------------------- number texts

// Plain form: integers as digits, decimals in shortest round-trip form, texts unchanged.
std::string llano(const Json& v) {
    // The integer test also accepts unsigned values, so these are told apart before reading: a
    // number beyond the signed range would otherwise print wrongly.
    if (v.is_number_integer())
        return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                      : std::to_string(v.get<std::int64_t>());
    if (v.is_number_float()) return comun::repr(v.get<double>());
    if (v.is_string()) return v.get<std::string>();
    // Null, booleans, lists and objects are written as JSON instead of failing; callers that need
    // a number check it with numerico first.
    return comun::escribir_json(v);
}

// Hands back the same reference it was given, so the check can sit inside another call. que names
// the field in the error message.
const Json& numerico(const Json& v, std::string_view que) {
    if (!v.is_number())
        throw ErrorGenerador(std::string(que) + " no es un número: " + comun::escribir_json(v));
    return v;
}

double valor(const Json& v, std::string_view que) {
    return numerico(v, que).get<double>();
}

// Goes through a double, so unlike llano it makes no difference between a gene stored as an
// integer and one stored as a decimal.
std::string general(const Json& v, std::string_view que) {
    return comun::general(valor(v, que));
}

// 100 - v in v's own kind: 100 - 30 is 70, 100 - 30.0 is 70.0.
std::string complemento(const Json& v, std::string_view que) {
    numerico(v, que);
    if (v.is_number_float()) return comun::repr(100.0 - v.get<double>());
    // Converted to signed before subtracting, because in unsigned arithmetic 100 - 120 would wrap
    // to a huge number instead of giving -20.
    if (v.is_number_unsigned()) return llano(Json(100 - static_cast<std::int64_t>(v.get<std::uint64_t>())));
    return llano(Json(100 - v.get<std::int64_t>()));
}

// v + 1 in v's own kind.
std::string siguiente(const Json& v, std::string_view que) {
    numerico(v, que);
    // 0 gives 1 and 0.0 gives 1.0, so the sentence still shows how the gene was stored.
    if (v.is_number_float()) return comun::repr(v.get<double>() + 1.0);
    return llano(Json(comun::entero(v) + 1));
}

// Whole-number index of a table taken from a number (a decimal is cut toward zero).
std::size_t indice(const Json& v, std::string_view que, std::size_t largo) {
    // 2.9 selects entry 2, and -0.5 is cut to 0 and accepted; -1 is refused.
    auto i = comun::entero(numerico(v, que), que);
    // The sign is tested before the conversion to unsigned. The message prints largo - 1 as the
    // last index, so the table must have at least one entry.
    if (i < 0 || static_cast<std::uint64_t>(i) >= largo)
        throw ErrorGenerador(std::string(que) + " fuera de la tabla (0 a " + std::to_string(largo - 1) +
                             "): " + comun::escribir_json(v));
    return static_cast<std::size_t>(i);
}

}  // namespace

// Lowers ASCII letters and the accented capitals of the Latin-1 range in UTF-8 text, without
// depending on the locale. Other characters pass unchanged, and the length in bytes stays the
// same.
std::string minusculas(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            auto d = static_cast<unsigned char>(out[i + 1]);
            // In UTF-8 these capitals are 0xC3 followed by 0x80 to 0x9E, and their small letters
            // lie 0x20 higher: É (C3 89) becomes é (C3 A9). 0x97 is the multiplication sign, which
            // has no small form.
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            // Skips the second byte of the pair, which has already been handled.
            ++i;
        }
    }
    return out;
}

namespace {

// ---------------------------------------------------------------- signal phrases

struct CtxSenal {
    // A reference, not a copy: the context is built inside frase_senal and must not outlive the
    // parameters passed to it.
    const Json& p;
    bool A;               // long side
    std::string_view ar;  // the side in the trade's favour
    std::string_view ab;  // the other side
};

// Goes through the checked lookup, so a parameter list that is too short raises an error instead
// of reading past its end.
const Json& par(const CtxSenal& c, std::size_t i) {
    return comun::en(c.p, i);
}
// The parameter exactly as stored, without checking that it is a number.
std::string P(const CtxSenal& c, std::size_t i) {
    return llano(par(c, i));
}
// The mirrored level on a scale of 0 to 100, with the parameter's position in the error message.
std::string dif(const CtxSenal& c, std::size_t i) {
    return complemento(par(c, i), "p[" + std::to_string(i) + "]");
}
// For parameters stored as scaled values: 25 with d = 10 is shown as 2.5.
std::string div(const CtxSenal& c, std::size_t i, double d) {
    return comun::general(valor(par(c, i), "p[" + std::to_string(i) + "]") / d);
}
std::string_view segun(const CtxSenal& c, std::string_view compra, std::string_view venta) {
    return c.A ? compra : venta;
}
// A std::string and a string_view can't be joined with + here, so the view is copied into a string
// first.
std::string s(std::string_view v) {
    return std::string(v);
}

std::string fib(const CtxSenal& c) {
    auto i = indice(par(c, 1), "p[1]", FIB.size());
    return comun::general(FIB[i] * 100) + " %";
}

// Oscillators whose short side mirrors the level: 30 below becomes 70 above.
std::string cruce_espejo(const CtxSenal& c, std::size_t i) {
    // i is the position of the level in p: 1 where a period comes first, 0 for ultosc, whose
    // phrase shows no period.
    return c.A ? "sube por encima de " + P(c, i) : "baja por debajo de " + dif(c, i);
}
// Oscillators whose short side keeps the level and flips its sign.
std::string vuelta(const CtxSenal& c, std::size_t i) {
    // The level is stored without a sign and the text adds it: 100 reads as −100 when buying and
    // +100 when selling.
    return c.A ? "vuelve por encima de \u2212" + P(c, i) : "vuelve por debajo de +" + P(c, i);
}

using Hacer = std::string (*)(const CtxSenal&);
// hacer is a plain function pointer, so the lambdas of the table can't capture anything and must
// get what they need from the context.
struct FraseSenal {
    std::string_view fam;
    Hacer hacer;
};

// Searched from the top by exact family name. Candlestick families need no row, because
// frase_senal answers them from the catalogue before looking here.
const FraseSenal FRASES_SENAL[] = {
    // Tendencia
    {"ema",
     [](const CtxSenal& c) {
         // With p = [20, 50] on the buying side this gives "la media de 20 cruza por encima de la
         // de 50".
         return "la media de " + P(c, 0) + " cruza " + s(c.ar) + " de la de " + P(c, 1);
     }},
    {"medias_triple",
     [](const CtxSenal& c) {
         return "las medias de " + P(c, 0) + ", " + P(c, 1) + " y " + P(c, 2) + " quedan ordenadas " +
                s(segun(c, "al alza", "a la baja"));
     }},
    {"precio_media",
     [](const CtxSenal& c) { return "el cierre cruza " + s(c.ar) + " de su media de " + P(c, 0); }},
    {"macd",
     [](const CtxSenal& c) {
         // The 9 is part of the text: the gene supplies just the first two numbers.
         return "el MACD (" + P(c, 0) + ", " + P(c, 1) + ", 9) cruza " + s(c.ar) + " de su señal";
     }},
    {"di",
     [](const CtxSenal& c) {
         // Selling swaps the two signs and keeps the verb, since a sell signal is the DI− crossing
         // above the DI+ and not the DI+ in a mirrored move.
         return "el DI" + s(segun(c, "+", "\u2212")) + " de " + P(c, 0) + " cruza por encima del DI" +
                s(segun(c, "\u2212", "+"));
     }},
    {"adx_sube",
     [](const CtxSenal& c) {
         return "el ADX supera " + P(c, 0) + " con domino " + s(segun(c, "comprador", "vendedor"));
     }},
    {"sar",
     [](const CtxSenal& c) {
         // Uses the opposite side word, because the SAR lies below the price when the trade is
         // long. Both parameters are stored in hundredths: 2 and 20 read as 0.02 and 0.2.
         return "el SAR parabólico (" + div(c, 0, 100) + ", " + div(c, 1, 100) + ") pasa " + s(c.ab) +
                " del precio";
     }},
    {"supertrend",
     [](const CtxSenal& c) {
         // The multiplier is stored in tenths, so 30 reads as 3; the period is shown as it is.
         return "el Supertrend (" + P(c, 0) + ", " + div(c, 1, 10) + ") gira " +
                s(segun(c, "al alza", "a la baja"));
     }},
    {"ichimoku", [](const CtxSenal& c) { return "la Tenkan de Ichimoku cruza " + s(c.ar) + " de la Kijun"; }},
    {"aroon",
     [](const CtxSenal& c) {
         // As with the DI, selling exchanges the two lines and keeps the verb.
         return "el Aroon " + s(segun(c, "arriba", "abajo")) + " de " + P(c, 0) + " cruza al Aroon " +
                s(segun(c, "abajo", "arriba"));
     }},
    {"kama",
     [](const CtxSenal& c) {
         return "el cierre cruza " + s(c.ar) + " de su media adaptativa KAMA de " + P(c, 0);
     }},
    {"hull",
     [](const CtxSenal& c) {
         return "la media de Hull de " + P(c, 0) + " gira " + s(segun(c, "al alza", "a la baja"));
     }},
    {"trix",
     [](const CtxSenal& c) {
         return "el TRIX de " + P(c, 0) + " cruza el cero " + s(segun(c, "al alza", "a la baja"));
     }},
    {"pendiente",
     [](const CtxSenal& c) {
         return "la pendiente de la regresión de " + P(c, 0) + " velas pasa a " +
                s(segun(c, "positiva", "negativa"));
     }},
    {"momento",
     [](const CtxSenal& c) {
         return "el momento de " + P(c, 0) + " velas pasa a " + s(segun(c, "positivo", "negativo"));
     }},
    // Osciladores
    {"rsi", [](const CtxSenal& c) { return "el RSI de " + P(c, 0) + " " + cruce_espejo(c, 1); }},
    {"stochrsi",
     [](const CtxSenal& c) { return "el RSI estocástico de " + P(c, 0) + " " + cruce_espejo(c, 1); }},
    {"estocastico",
     [](const CtxSenal& c) { return "el estocástico de " + P(c, 0) + " " + cruce_espejo(c, 1); }},
    {"cci", [](const CtxSenal& c) { return "el CCI de " + P(c, 0) + " " + vuelta(c, 1); }},
    {"williams",
     [](const CtxSenal& c) {
         return "el %R de Williams de " + P(c, 0) + " sale de su zona " + s(segun(c, "baja", "alta")) + " (" +
                P(c, 1) + ")";
     }},
    {"ultosc", [](const CtxSenal& c) { return "el oscilador definitivo " + cruce_espejo(c, 0); }},
    {"cmo", [](const CtxSenal& c) { return "el oscilador de Chande de " + P(c, 0) + " " + vuelta(c, 1); }},
    {"boll",
     [](const CtxSenal& c) {
         return "el precio vuelve dentro de la banda " + s(segun(c, "inferior", "superior")) +
                " de Bollinger (" + P(c, 0) + ", " + P(c, 1) + ")";
     }},
    // Ruptura
    {"donchian",
     [](const CtxSenal& c) {
         return "el cierre rompe el " + s(segun(c, "máximo", "mínimo")) + " de las últimas " + P(c, 0) +
                " velas";
     }},
    {"keltner",
     [](const CtxSenal& c) {
         return "el cierre rompe la banda " + s(segun(c, "alta", "baja")) + " de Keltner (media " + P(c, 0) +
                " \u00b1 " + P(c, 1) + " ATR)";
     }},
    {"squeeze",
     [](const CtxSenal& c) {
         return "tras una compresión (Bollinger dentro de Keltner), el cierre rompe la banda " +
                s(segun(c, "alta", "baja")) + " de Bollinger";
     }},
    {"nr7",
     [](const CtxSenal& c) {
         return "tras la vela más estrecha de las 7 últimas, el cierre rompe su " +
                s(segun(c, "máximo", "mínimo"));
     }},
    {"interior",
     [](const CtxSenal& c) {
         return "tras una vela interior de " + P(c, 0) + ", el cierre rompe " +
                s(segun(c, "por arriba", "por abajo"));
     }},
    {"hueco",
     [](const CtxSenal& c) {
         return "la vela abre " + s(segun(c, "por encima del máximo", "por debajo del mínimo")) +
                " de la anterior";
     }},
    {"dia_anterior",
     [](const CtxSenal& c) {
         return "el cierre rompe el " + s(segun(c, "máximo", "mínimo")) + " de la sesión anterior";
     }},
    {"rango_apertura",
     [](const CtxSenal& c) {
         return "el cierre rompe el " + s(segun(c, "máximo", "mínimo")) + " de las " + P(c, 0) +
                " primeras velas de la sesión";
     }},
    // Fibonacci y niveles
    {"fib_rebote",
     [](const CtxSenal& c) {
         // p[0] is the length of the impulse, while the retracement comes from the table position
         // in p[1].
         return "tras un impulso " + s(segun(c, "alcista", "bajista")) + " de " + P(c, 0) +
                " velas, el precio toca el retroceso del " + fib(c) + " y cierra " + s(c.ar) + " de él";
     }},
    {"fib_ruptura",
     [](const CtxSenal& c) {
         return "tras retroceder más allá del " + fib(c) + " de un impulso de " + P(c, 0) +
                " velas, el cierre vuelve a cruzarlo " + s(segun(c, "al alza", "a la baja"));
     }},
    {"pivote",
     [](const CtxSenal& c) {
         // Zero means the daily pivot, with the same name on both sides. Any other number reads as
         // the first level, a resistance when buying and a support when selling; a decimal is cut
         // first, so 0.5 counts as 0.
         auto nivel = comun::entero(numerico(par(c, 0), "p[0]"), "p[0]");
         return "el cierre cruza " + s(c.ar) + " " +
                s(nivel == 0 ? "del pivote diario"
                             : segun(c, "de la primera resistencia (R1)", "del primer soporte (S1)"));
     }},
    // Patrones de gráfico
    {"doble_suelo",
     [](const CtxSenal& c) {
         // The tolerance is stored in tenths of a percent: 15 reads as 1.5 %.
         return "tras un doble " + s(segun(c, "suelo", "techo")) + " en " + P(c, 0) +
                " velas (diferencia menor del " + div(c, 1, 10) + " %), el cierre rompe la línea de cuello";
     }},
    // Volumen
    {"obv", [](const CtxSenal& c) { return "el OBV cruza " + s(c.ar) + " de su media de " + P(c, 0); }},
    {"mfi", [](const CtxSenal& c) { return "el MFI de " + P(c, 0) + " " + cruce_espejo(c, 1); }},
    {"ruptura_volumen",
     [](const CtxSenal& c) {
         // The volume factor is in tenths, so 15 reads as 1.5 times.
         return "el cierre rompe el " + s(segun(c, "máximo", "mínimo")) + " de " + P(c, 0) +
                " velas con un volumen " + div(c, 1, 10) + " veces mayor que su media";
     }},
    {"vela_volumen",
     [](const CtxSenal& c) {
         // This family has no window, so its volume factor, also in tenths, sits at p[0].
         return "una vela " + s(segun(c, "alcista", "bajista")) + " tiene un volumen " + div(c, 0, 10) +
                " veces mayor que su media";
     }},
    {"chaikin",
     [](const CtxSenal& c) {
         return "el oscilador de Chaikin cruza el cero " + s(segun(c, "al alza", "a la baja"));
     }},
    {"vwap", [](const CtxSenal& c) { return "el cierre cruza " + s(c.ar) + " del VWAP de la sesión"; }},
    // The older family, outside the signal table: stored genomes may still carry it.
    {"patron",
     [](const CtxSenal& c) {
         // p[0] is a position in PATRONES and is checked against its size, so a stored genome with
         // a position outside the table fails instead of reading beyond it.
         return "aparece un patrón " + s(segun(c, "alcista", "bajista")) + " de " +
                s(PATRONES[indice(par(c, 0), "p[0]", PATRONES.size())].nombre);
     }},
};

// ---------------------------------------------------------------- filter phrases

struct CtxFiltro {
    // The whole filter gene by reference; each phrase picks its own fields from it by name.
    const Json& z;
    bool S;              // the gene's "sobre", true when absent
    std::string_view a;  // "por encima" / "por debajo"
};

// The field must exist: a gene without it fails here and gets no incomplete sentence.
std::string F(const CtxFiltro& c, std::string_view campo) {
    return llano(comun::en(c.z, campo));
}
// Chooses between two wordings by the gene's side. It shares its name with the parameter reader of
// the signal phrases, and the type of context decides which is called.
std::string par(const CtxFiltro& c, std::string_view si, std::string_view no) {
    return std::string(c.S ? si : no);
}
std::string a(const CtxFiltro& c) {
    return std::string(c.a);
}

// Names of a list of weekday or month numbers, in the gene's order, joined by ", ".
template <std::size_t N>
std::string nombres(const Json& lista, std::string_view campo, const std::array<std::string_view, N>& tabla,
                    int primero) {
    if (!lista.is_array())
        throw ErrorGenerador(std::string(campo) + " no es una lista: " + comun::escribir_json(lista));
    std::string out;
    for (const auto& v : lista) {
        // Decimals are refused here, whereas indice cuts them: 1.0 in a list of days is an error.
        if (!v.is_number_integer())
            throw ErrorGenerador(std::string(campo) +
                                 " tiene un valor que no es entero: " + comun::escribir_json(v));
        auto n = comun::entero(v, campo);
        // primero is the number of the table's first name: 0 for weekdays and 1 for months. Month
        // 3 therefore takes tabla[2], and month 0 is rejected.
        if (n < primero || n >= primero + static_cast<std::int64_t>(N))
            throw ErrorGenerador(std::string(campo) + " fuera de " + std::to_string(primero) + " a " +
                                 std::to_string(primero + static_cast<int>(N) - 1) + ": " +
                                 comun::escribir_json(v));
        if (!out.empty()) out += ", ";
        out += tabla[static_cast<std::size_t>(n - primero)];
    }
    // An empty list passes the checks and gives an empty text.
    return out;
}

using HacerFiltro = std::string (*)(const CtxFiltro&);
struct FraseFiltro {
    std::string_view t;
    HacerFiltro hacer;
};

// The side words depend on sobre, except in zona_fib, hora, dia and mes, which ignore it;
// filtro_al_azar stores no side for those four. A new filter kind needs a row here or frase_filtro
// will reject it.
const FraseFiltro FRASES_FILTRO[] = {
    {"tendencia",
     [](const CtxFiltro& c) { return "el precio está " + a(c) + " de su media de " + F(c, "n"); }},
    {"media_sube",
     [](const CtxFiltro& c) {
         // The 5 bars are fixed wording; the gene supplies only the length of the average.
         return "la media de " + F(c, "n") + " " + par(c, "sube", "baja") + " en las últimas 5 velas";
     }},
    {"medias_alineadas",
     [](const CtxFiltro& c) {
         return "las medias de 20, 50 y 200 están ordenadas " + par(c, "al alza", "a la baja");
     }},
    {"di_dir", [](const CtxFiltro& c) { return "domina la fuerza " + par(c, "compradora", "vendedora"); }},
    {"macd_signo", [](const CtxFiltro& c) { return "el histograma MACD está " + a(c) + " de cero"; }},
    {"supertrend_dir",
     [](const CtxFiltro& c) { return "el Supertrend apunta " + par(c, "al alza", "a la baja"); }},
    {"nube", [](const CtxFiltro& c) { return "el precio está " + a(c) + " de la nube de Ichimoku"; }},
    {"pendiente_f",
     [](const CtxFiltro& c) { return "la regresión de " + F(c, "n") + " velas " + par(c, "sube", "baja"); }},
    {"roc",
     [](const CtxFiltro& c) {
         return "el rendimiento de " + F(c, "n") + " velas es " + par(c, "positivo", "negativo");
     }},
    {"rsi_zona",
     [](const CtxFiltro& c) { return "el RSI de " + F(c, "n") + " está " + a(c) + " de " + F(c, "lim"); }},
    {"estoc_zona",
     [](const CtxFiltro& c) {
         return "el estocástico de " + F(c, "n") + " está " + a(c) + " de " + F(c, "lim");
     }},
    {"cci_zona",
     [](const CtxFiltro& c) { return "el CCI de " + F(c, "n") + " está " + a(c) + " de " + F(c, "lim"); }},
    {"adx", [](const CtxFiltro& c) { return "el ADX de 14 está " + a(c) + " de " + F(c, "lim"); }},
    {"volatilidad",
     [](const CtxFiltro& c) { return "la volatilidad (ATR) está " + a(c) + " de su mediana"; }},
    {"atr_sube",
     [](const CtxFiltro& c) {
         return "la volatilidad " + par(c, "sube", "baja") + " respecto a hace 10 velas";
     }},
    {"bb_ancho",
     [](const CtxFiltro& c) {
         return "las bandas de Bollinger están " + par(c, "más anchas", "más estrechas") + " de lo normal";
     }},
    {"vela_grande",
     [](const CtxFiltro& c) { return "la vela es " + par(c, "mayor", "menor") + " que el ATR"; }},
    {"zona_fib",
     [](const CtxFiltro& c) {
         return "el precio está entre el 38,2 % y el 61,8 % del recorrido de " + F(c, "n") + " velas";
     }},
    {"cerca_maximo",
     [](const CtxFiltro& c) {
         // Here sobre chooses the extreme that the price is near, the highest or the lowest, not a
         // side of a level.
         return "el precio está a menos del " + F(c, "pct") + " % del " + par(c, "máximo", "mínimo") +
                " de " + F(c, "n") + " velas";
     }},
    {"sobre_pivote", [](const CtxFiltro& c) { return "el precio está " + a(c) + " del pivote diario"; }},
    {"vela_previa",
     [](const CtxFiltro& c) { return "la vela anterior fue " + par(c, "alcista", "bajista"); }},
    {"racha",
     [](const CtxFiltro& c) {
         return "las " + F(c, "n") + " últimas velas fueron " + par(c, "alcistas", "bajistas");
     }},
    // Hours are stored from 0; the sentence counts them from 1.
    {"hora",
     [](const CtxFiltro& c) {
         // With desde 0 and hasta 3 the sentence reads "es entre la hora 1.ª y la 4.ª de la
         // sesión".
         return "es entre la hora " + siguiente(comun::en(c.z, "desde"), "desde") + ".ª y la " +
                siguiente(comun::en(c.z, "hasta"), "hasta") + ".ª de la sesión";
     }},
    {"dia", [](const CtxFiltro& c) { return "es " + nombres(comun::en(c.z, "dias"), "dias", DIAS, 0); }},
    {"mes", [](const CtxFiltro& c) { return "es " + nombres(comun::en(c.z, "meses"), "meses", MESES, 1); }},
    {"volumen_alto",
     [](const CtxFiltro& c) {
         // k is read only for the side above, so a gene with sobre false needs no k to be
         // described.
         return "el volumen es " + (c.S ? "más de " + F(c, "k") + " veces" : std::string("menor que")) +
                " su media de 20 velas";
     }},
    {"obv_tendencia",
     [](const CtxFiltro& c) {
         return "el OBV está " + a(c) + " de su media (dinero que " + par(c, "entra", "sale") + ")";
     }},
    {"mfi_zona", [](const CtxFiltro& c) { return "el MFI de 14 está " + a(c) + " de " + F(c, "lim"); }},
    {"sobre_vwap", [](const CtxFiltro& c) { return "el precio está " + a(c) + " del VWAP de la sesión"; }},
};

// ---------------------------------------------------------------- exit and entry texts

std::string texto_salida(const Json& x) {
    // Both numbers are checked for every exit kind, although only a fixed exit shows the target.
    // The others must still carry a numeric tp, such as the 0 that salida_al_azar stores.
    const Json& stop = numerico(comun::en(x, "stop"), "stop");
    const Json& tp = numerico(comun::en(x, "tp"), "tp");
    const std::string& tipo = comun::texto(comun::en(x, "salida"), "salida");
    std::string out;
    if (tipo == "fija") {
        // tp is a multiple of the stop, not a distance in ATR: a stop of 2 with tp 1.5 gives a
        // target at 3 ATR.
        out = "stop a " + llano(stop) + " ATR y objetivo a " +
              comun::general(tp.get<double>() * stop.get<double>()) + " ATR";
    } else if (tipo == "arrastre") {
        out = "stop que acompaña al precio a " + llano(stop) + " ATR";
    } else if (tipo == "contraria") {
        out = "stop a " + llano(stop) + " ATR y salida con la señal contraria";
    } else {
        throw ErrorGenerador("tipo de salida desconocido: '" + tipo + "'");
    }
    Json be = comun::valor_o(x, "be", 0);
    // A missing or zero be adds nothing. These two endings can follow any of the exit kinds above.
    if (comun::verdad(be)) out += "; stop a la entrada al ganar " + general(be, "be") + " veces el riesgo";
    if (comun::verdad(comun::valor_o(x, "sesion", false))) out += "; cierre al final de la sesión";
    return out;
}

std::string texto_orden(const Json& x, bool A) {
    Json gen = comun::valor_o(x, "entrada", nullptr);
    // Genomes that enter at market have no entrada gene, so its absence is a normal case and not
    // an error.
    if (!comun::verdad(gen)) return "en la apertura siguiente";
    Json tipo = comun::valor_o(gen, "tipo", nullptr);
    std::string_view clase, direccion;
    if (tipo == "stop") {
        clase = "con una orden stop a ";
        // A stop order waits for the price to move further in the trade's favour, so it lies above
        // the close when buying. A limit order waits for a better price and takes the opposite
        // side; selling mirrors both.
        direccion = A ? "por encima" : "por debajo";
    } else if (tipo == "limite") {
        clase = "con una orden limitada a ";
        direccion = A ? "por debajo" : "por encima";
    } else {
        // An order without a known kind is described like a market entry, and its k and vence are
        // not read.
        return "en la apertura siguiente";
    }
    const Json& k = comun::en(gen, "k");
    const Json& vence = comun::en(gen, "vence");
    // Compared as a number, so both 1 and 1.0 take the singular. A value that is not a number
    // takes the plural and is printed as it stands.
    bool una = vence.is_number() && vence.get<double>() == 1.0;
    // A stop order to buy with k 0.5 and vence 3 reads "con una orden stop a 0.5 ATR por encima
    // del cierre (válida 3 velas)".
    return std::string(clase) + general(k, "k") + " ATR " + std::string(direccion) + " del cierre (válida " +
           llano(vence) + " " + (una ? "vela" : "velas") + ")";
}

}  // namespace

std::string frase_senal(std::string_view fam, const Json& p, int lado) {
    // Zero would count as selling here; reglas splits it into 1 and -1 before calling.
    const bool A = lado > 0;
    // Candlestick families share one sentence and take their name from the catalogue, lowered
    // because it falls in mid-sentence. Their parameters are not read.
    if (vela(fam)) {
        const Senal* fila = senal(fam);
        if (!fila)
            throw ErrorGenerador("familia de velas sin nombre en la tabla de señales: '" + std::string(fam) +
                                 "'");
        return std::string("aparece un patrón ") + (A ? "alcista" : "bajista") + " de " +
               minusculas(fila->nombre);
    }
    for (const auto& f : FRASES_SENAL) {
        if (f.fam != fam) continue;
        // The two side words are set as opposites once, so the phrases need not work out the
        // direction themselves.
        CtxSenal c{p, A, A ? "por encima" : "por debajo", A ? "por debajo" : "por encima"};
        return f.hacer(c);
    }
    throw ErrorGenerador("familia de señal desconocida: '" + std::string(fam) + "'");
}

std::string frase_filtro(const Json& gen) {
    const std::string& t = comun::texto(comun::en(gen, "t"), "t");
    for (const auto& f : FRASES_FILTRO) {
        if (f.t != t) continue;
        // A gene without sobre is described as the upper or rising side.
        const bool S = comun::verdad(comun::valor_o(gen, "sobre", true));
        CtxFiltro c{gen, S, S ? "por encima" : "por debajo"};
        return f.hacer(c);
    }
    throw ErrorGenerador("filtro desconocido: '" + t + "'");
}

Json reglas(const Json& x, int lado) {
    const std::string& fam = comun::texto(comun::en(x, "fam"), "fam");
    const Json& p = comun::en(x, "p");
    // Both sides: the buying sentence, then the selling one.
    std::vector<int> lados = lado == 0 ? std::vector<int>{1, -1} : std::vector<int>{lado};
    std::vector<std::string> cuando;
    // Sentences are stored in the order of lados, since the loop that joins the entry text pairs
    // them by index. An unknown family fails here, before any other text is written.
    for (int l : lados) cuando.push_back(frase_senal(fam, p, l));

    const Json& genes = comun::en(x, "filtros");
    if (!genes.is_array()) throw ErrorGenerador("filtros no es una lista: " + comun::escribir_json(genes));
    Json filtros = Json::array();
    for (const auto& z : genes) {
        std::string frase = frase_filtro(z);
        Json tf = comun::valor_o(z, "tf", nullptr);
        // Without its own time frame a filter gets no suffix. A frame that is not a text, or that
        // marco does not know, is an error, because the sentence would otherwise hide it.
        if (comun::verdad(tf)) {
            const Marco* m = tf.is_string() ? marco(tf.get<std::string>()) : nullptr;
            if (!m) throw ErrorGenerador("marco temporal desconocido: " + comun::escribir_json(tf));
            frase += " (en velas de " + std::string(m->nombre) + ")";
        }
        filtros.push_back(std::move(frase));
    }

    // The limit in bars applies to every exit kind, so barras is required and always closes the
    // sentence.
    std::string salida = texto_salida(x) + ", o a las " + llano(comun::en(x, "barras")) + " velas";
    std::string entrada;
    for (std::size_t k = 0; k < lados.size(); ++k) {
        const bool A = lados[k] > 0;
        if (k) entrada += "; ";
        // For both sides this gives "COMPRAR ... cuando ...; VENDER EN CORTO ... cuando ...". The
        // order text is rebuilt for each side because its direction changes with it.
        entrada += std::string(A ? "COMPRAR" : "VENDER EN CORTO") + " " + texto_orden(x, A) + " cuando " + cuando[k];
    }

    Json r = Json::object();
    r["entrada"] = std::move(entrada);
    r["filtros"] = std::move(filtros);
    r["salida"] = std::move(salida);
    return r;
}

}  // namespace generador

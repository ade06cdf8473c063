/*
 * Keeps the fixed vocabulary of a genome: which signals and filters exist, the ranges and choices
 * for their numbers, and the timeframes, entries, exits and leverage around them. Tables are
 * searched by text key through two small helpers; row lookups hand back pointers into the tables,
 * null for an unknown key, while the functions that need a timeframe row throw instead. Filters
 * are split over two tables joined by key, one for the descriptions and one for the editable
 * fields, the latter built on first use. The JSON functions at the end turn the same tables into
 * new objects on each call, so a row edited here changes the checks and the exported view
 * together.
 */
#include "generator/genoma/catalogo.hpp"

#include <algorithm>
#include <string>

namespace generador {

namespace {

// Range with whole bounds. The false flag makes rango_json cut both to integers, so a fractional
// bound belongs in D instead.
constexpr Rango E(double bajo, double alto) {
    return {bajo, alto, false};
}
// Range that keeps its decimals: boll's 1.5 to 3.5 would be exported as 1 to 3 if written with E.
constexpr Rango D(double bajo, double alto) {
    return {bajo, alto, true};
}
// A whole number held in a double; the flag, not the value, decides how Numero::json writes it.
constexpr Numero ENT(double v) {
    return {v, false};
}
constexpr Numero DEC(double v) {
    return {v, true};
}

// Linear search shared by the keyed tables: `de` picks the key out of a row and the first match
// wins, so a duplicated key would hide the later row. The result points into the table itself, so
// the table must outlive it; that holds for the static tables used here.
template <class Tabla, class Clave>
auto buscar(const Tabla& tabla, std::string_view clave, Clave de) -> decltype(&tabla[0]) {
    auto it = std::find_if(tabla.begin(), tabla.end(), [&](const auto& fila) { return de(fila) == clave; });
    return it == tabla.end() ? nullptr : &*it;
}

// Exact, case-sensitive membership test for the plain lists of keys, which have no row to return.
template <std::size_t N>
bool contiene(const std::array<std::string_view, N>& conjunto, std::string_view clave) {
    return std::find(conjunto.begin(), conjunto.end(), clave) != conjunto.end();
}

}  // namespace

// Keeps whole and decimal numbers apart in the JSON: ENT(2) becomes the integer 2, DEC(1.5) stays
// a floating value. The integer cast drops any fraction, so a fractional value must be built with
// DEC.
Json Numero::json() const {
    if (decimal) return Json(valor);
    return Json(static_cast<std::int64_t>(valor));
}

// Each of these macros expands to two initialisers of a row, the ranges and how many there are, so
// the count cannot drift from the list. SIN is for signals without parameters. They are undefined
// after the table so that such short names do not leak into the rest of the file.
#define SIN {}, 0
#define R1(a) {a}, 1
#define R2(a, b) {a, b}, 2
#define R3(a, b, c) {a, b, c}, 3

// Each row gives key, name, group, description, ranges with their count, and the intraday flag.
// Ranges follow the order in which the family reads its parameters. Those of medias_triple do not
// overlap (20 < 21, 60 < 61), so values inside them are always ascending; those of ema do, so 50
// and 30 both fit and the order needs its own check. The size is fixed: an extra row fails to
// compile, but a missing one leaves a blank row with an empty key.
const std::array<Senal, 53> SENALES = {{
    {"ema", "Cruce de medias", "Tendencia", "Una media rápida cruza a una lenta", R2(E(5, 60), E(20, 250)),
     false},
    {"medias_triple", "Tres medias alineadas", "Tendencia",
     "Las medias rápida, media y lenta se ordenan a favor", R3(E(5, 20), E(21, 60), E(61, 200)), false},
    {"precio_media", "Precio cruza su media", "Tendencia", "El cierre cruza su media simple", R1(E(10, 200)),
     false},
    {"macd", "MACD", "Tendencia", "La línea MACD cruza su señal", R2(E(5, 20), E(20, 60)), false},
    {"di", "Cruce DI+ / DI−", "Tendencia", "La fuerza compradora cruza a la vendedora", R1(E(7, 28)), false},
    {"adx_sube", "ADX gana fuerza", "Tendencia", "El ADX supera un nivel con la dirección a favor",
     R1(E(18, 35)), false},
    {"sar", "Parabolic SAR", "Tendencia", "El SAR parabólico cambia de lado", R2(E(1, 4), E(10, 30)), false},
    {"supertrend", "Supertrend", "Tendencia", "El Supertrend cambia de dirección", R2(E(7, 21), E(15, 40)),
     false},
    {"ichimoku", "Ichimoku", "Tendencia", "La línea Tenkan cruza la Kijun", SIN, false},
    {"aroon", "Aroon", "Tendencia", "Aroon arriba cruza a Aroon abajo", R1(E(10, 50)), false},
    {"kama", "Media adaptativa KAMA", "Tendencia", "El precio cruza la media adaptativa de Kaufman",
     R1(E(10, 60)), false},
    {"hull", "Media de Hull", "Tendencia", "La media de Hull gira", R1(E(9, 80)), false},
    {"trix", "TRIX", "Tendencia", "El TRIX cruza el cero", R1(E(9, 40)), false},
    {"pendiente", "Pendiente de regresión", "Tendencia",
     "La pendiente de la regresión lineal cambia de signo", R1(E(10, 100)), false},
    {"momento", "Momento", "Tendencia", "El rendimiento de N velas cambia de signo", R1(E(5, 150)), false},
    {"rsi", "RSI", "Osciladores", "El RSI sale de sobreventa o sobrecompra", R2(E(2, 30), E(5, 35)), false},
    {"stochrsi", "RSI estocástico", "Osciladores", "El RSI estocástico sale de su zona extrema",
     R2(E(7, 21), E(10, 30)), false},
    {"estocastico", "Estocástico", "Osciladores", "El estocástico sale de su zona extrema",
     R2(E(5, 21), E(10, 30)), false},
    {"cci", "CCI", "Osciladores", "El CCI vuelve desde un extremo", R2(E(10, 40), E(80, 200)), false},
    {"williams", "Williams %R", "Osciladores", "El %R de Williams sale de su zona extrema",
     R2(E(7, 28), E(10, 30)), false},
    {"ultosc", "Oscilador definitivo", "Osciladores",
     "El oscilador de Williams de tres plazos sale de su zona", R1(E(25, 40)), false},
    {"cmo", "Oscilador de Chande", "Osciladores", "El CMO vuelve desde un extremo", R2(E(9, 30), E(20, 60)),
     false},
    {"boll", "Bollinger", "Osciladores", "El precio vuelve dentro de las bandas de Bollinger",
     R2(E(10, 80), D(1.5, 3.5)), false},
    {"donchian", "Donchian", "Ruptura", "El cierre rompe el máximo o mínimo de N velas", R1(E(10, 150)),
     false},
    {"keltner", "Keltner", "Ruptura", "El cierre rompe la banda de Keltner", R2(E(10, 80), E(1, 4)), false},
    {"squeeze", "Salida de compresión", "Ruptura",
     "Tras bandas de Bollinger dentro de Keltner, el precio rompe", SIN, false},
    {"nr7", "Rango estrecho (NR7)", "Ruptura", "Tras la vela más estrecha de 7, el precio rompe su rango",
     SIN, false},
    {"interior", "Vela interior", "Ruptura", "Tras velas interiores, el precio rompe el rango", R1(E(1, 5)),
     false},
    {"hueco", "Hueco", "Ruptura", "La vela abre por encima del máximo (o debajo del mínimo) anterior", SIN,
     false},
    {"dia_anterior", "Máximo / mínimo de ayer", "Ruptura",
     "El cierre rompe el máximo o el mínimo de la sesión anterior", SIN, false},
    {"rango_apertura", "Rango de apertura", "Ruptura",
     "El cierre rompe el rango de las primeras velas de la sesión", R1(E(3, 30)), true},
    {"fib_rebote", "Rebote en Fibonacci", "Fibonacci y niveles",
     "Tras un impulso, el precio toca un retroceso de Fibonacci y rebota", R2(E(20, 150), E(0, 3)), false},
    {"fib_ruptura", "Recupera nivel Fibonacci", "Fibonacci y niveles",
     "Tras retroceder, el precio vuelve a cruzar un nivel de Fibonacci", R2(E(20, 150), E(0, 3)), false},
    {"pivote", "Puntos pivote", "Fibonacci y niveles",
     "El precio cruza el pivote diario o su primera resistencia / soporte", R1(E(0, 1)), false},
    {"envolvente", "Envolvente", "Patrones de velas", "Vela envolvente alcista o bajista", SIN, false},
    {"vela_martillo", "Martillo / estrella fugaz", "Patrones de velas",
     "Vela con mecha larga que rechaza el extremo", SIN, false},
    {"vela_estrella", "Estrella de la mañana / tarde", "Patrones de velas", "Giro en tres velas", SIN, false},
    {"vela_doji_estrella", "Estrella doji", "Patrones de velas", "Giro en tres velas con un doji en medio",
     SIN, false},
    {"vela_soldados", "Tres soldados / tres cuervos", "Patrones de velas", "Tres velas fuertes seguidas", SIN,
     false},
    {"vela_harami", "Harami", "Patrones de velas", "Vela pequeña dentro de la anterior", SIN, false},
    {"vela_penetrante", "Penetrante / nube oscura", "Patrones de velas",
     "La vela recupera más de la mitad de la anterior", SIN, false},
    {"vela_3dentro", "Tres dentro", "Patrones de velas", "Harami confirmado por una tercera vela", SIN,
     false},
    {"vela_3fuera", "Tres fuera", "Patrones de velas", "Envolvente confirmada por una tercera vela", SIN,
     false},
    {"vela_marubozu", "Marubozu", "Patrones de velas", "Vela llena, sin apenas mechas", SIN, false},
    {"vela_cinturon", "Cinturón", "Patrones de velas", "Abre en un extremo y cierra lejos de él", SIN, false},
    {"vela_kicking", "Patada", "Patrones de velas", "Dos marubozu opuestos con hueco entre ellos", SIN,
     false},
    {"doble_suelo", "Doble suelo / doble techo", "Patrones de gráfico",
     "Dos mínimos (o máximos) parecidos y ruptura de la línea de cuello", R2(E(20, 120), E(1, 8)), false},
    {"obv", "OBV", "Volumen", "El volumen acumulado (OBV) cruza su media", R1(E(10, 50)), false},
    {"mfi", "Índice de flujo de dinero", "Volumen", "El MFI (RSI con volumen) sale de su zona extrema",
     R2(E(7, 21), E(10, 30)), false},
    {"ruptura_volumen", "Ruptura con volumen", "Volumen",
     "El cierre rompe el máximo de N velas con volumen muy por encima de lo normal",
     R2(E(10, 100), E(15, 30)), false},
    {"vela_volumen", "Vela de volumen", "Volumen",
     "Vela a favor con un volumen varias veces mayor de lo normal", R1(E(15, 40)), false},
    {"chaikin", "Oscilador de Chaikin", "Volumen", "El oscilador de acumulación / distribución cruza el cero",
     SIN, false},
    {"vwap", "VWAP de la sesión", "Volumen",
     "El cierre cruza el precio medio ponderado por volumen de la sesión", SIN, true},
}};

#undef SIN
#undef R1
#undef R2
#undef R3

// Repeats the keys of the signals in the group "Volumen". es_vol_senal reads this list and not the
// group text, so a new volume signal has to be added in both places.
const std::array<std::string_view, 6> VOL_SENALES = {"obv",          "mfi",     "ruptura_volumen",
                                                     "vela_volumen", "chaikin", "vwap"};

// Links a candle signal to its TA-Lib functions, the bullish one first and the bearish one second.
// Where both names are equal, as in CDLENGULFING, the one function reports both directions and
// tells them apart by the sign of its output. Every signal of the group "Patrones de velas" has a
// row here.
const std::array<Vela, 12> VELAS = {{
    {"envolvente", "CDLENGULFING", "CDLENGULFING"},
    {"vela_martillo", "CDLHAMMER", "CDLSHOOTINGSTAR"},
    {"vela_estrella", "CDLMORNINGSTAR", "CDLEVENINGSTAR"},
    {"vela_doji_estrella", "CDLMORNINGDOJISTAR", "CDLEVENINGDOJISTAR"},
    {"vela_soldados", "CDL3WHITESOLDIERS", "CDL3BLACKCROWS"},
    {"vela_harami", "CDLHARAMI", "CDLHARAMI"},
    {"vela_penetrante", "CDLPIERCING", "CDLDARKCLOUDCOVER"},
    {"vela_3dentro", "CDL3INSIDE", "CDL3INSIDE"},
    {"vela_3fuera", "CDL3OUTSIDE", "CDL3OUTSIDE"},
    {"vela_marubozu", "CDLMARUBOZU", "CDLMARUBOZU"},
    {"vela_cinturon", "CDLBELTHOLD", "CDLBELTHOLD"},
    {"vela_kicking", "CDLKICKING", "CDLKICKING"},
}};

// Five of the pairs in VELAS, here with a readable name in place of the signal key. A pair changed
// in one table must be changed in the other to stay in step.
const std::array<Patron, 5> PATRONES = {{
    {"CDLHAMMER", "CDLSHOOTINGSTAR", "martillo / estrella fugaz"},
    {"CDLMORNINGSTAR", "CDLEVENINGSTAR", "estrella de la mañana / de la tarde"},
    {"CDL3WHITESOLDIERS", "CDL3BLACKCROWS", "tres soldados / tres cuervos"},
    {"CDLHARAMI", "CDLHARAMI", "harami"},
    {"CDLPIERCING", "CDLDARKCLOUDCOVER", "penetrante / nube oscura"},
}};

// Indexes run from 0 to 3, the same span as the second range, E(0, 3), of fib_rebote and
// fib_ruptura; adding or removing a level puts the two out of step.
const std::array<double, 4> FIB = {0.382, 0.5, 0.618, 0.786};

// Same layout as SENALES but without ranges: the numbers a filter takes are in hacer_filtro_campos
// under the same key. A new filter needs a row in both, or campos_filtro returns null for it.
const std::array<Filtro, 29> FILTROS = {{
    {"tendencia", "Precio y su media", "Tendencia", "El precio está sobre o bajo su media", false},
    {"media_sube", "Pendiente de la media", "Tendencia", "La media sube o baja en las últimas 5 velas",
     false},
    {"medias_alineadas", "Medias alineadas", "Tendencia",
     "Medias de 20, 50 y 200 ordenadas al alza o a la baja", false},
    {"di_dir", "Dirección DI", "Tendencia", "Domina la fuerza compradora o la vendedora", false},
    {"macd_signo", "MACD positivo", "Tendencia", "El histograma MACD está por encima o por debajo de cero",
     false},
    {"supertrend_dir", "Dirección Supertrend", "Tendencia", "El Supertrend apunta al alza o a la baja",
     false},
    {"nube", "Nube de Ichimoku", "Tendencia", "El precio está por encima o por debajo de la nube", false},
    {"pendiente_f", "Pendiente de regresión", "Tendencia", "La regresión lineal de N velas sube o baja",
     false},
    {"rsi_zona", "Zona de RSI", "Momento", "El RSI está por encima o por debajo de un nivel", false},
    {"estoc_zona", "Zona del estocástico", "Momento",
     "El estocástico está por encima o por debajo de un nivel", false},
    {"cci_zona", "Zona de CCI", "Momento", "El CCI está por encima o por debajo de un nivel", false},
    {"roc", "Momento de fondo", "Momento", "El rendimiento de N velas es positivo o negativo", false},
    {"adx", "Fuerza ADX", "Volatilidad", "Hay tendencia fuerte (ADX alto) o mercado lateral", false},
    {"volatilidad", "Volatilidad", "Volatilidad", "El ATR está por encima o por debajo de su mediana", false},
    {"atr_sube", "Volatilidad creciente", "Volatilidad", "El ATR sube o baja respecto a hace 10 velas",
     false},
    {"bb_ancho", "Compresión de Bollinger", "Volatilidad",
     "Las bandas están más estrechas o más anchas de lo normal", false},
    {"vela_grande", "Tamaño de la vela", "Volatilidad", "La vela de la señal es mayor o menor que el ATR",
     false},
    {"zona_fib", "Zona de Fibonacci", "Fibonacci y niveles",
     "El precio está entre el 38,2 % y el 61,8 % del último recorrido", false},
    {"cerca_maximo", "Cerca de máximos / mínimos", "Fibonacci y niveles",
     "El precio está cerca del máximo (o mínimo) de N velas", false},
    {"sobre_pivote", "Pivote diario", "Fibonacci y niveles", "El precio está sobre o bajo el pivote del día",
     false},
    {"vela_previa", "Vela anterior", "Velas", "La vela anterior fue alcista o bajista", false},
    {"racha", "Racha de velas", "Velas", "Las últimas N velas fueron todas alcistas o todas bajistas", false},
    {"hora", "Hora de la sesión", "Tiempo", "Solo en una franja de la sesión", true},
    {"dia", "Día de la semana", "Tiempo", "Solo ciertos días de la semana", false},
    {"mes", "Mes del año", "Tiempo", "Solo ciertos meses (estacionalidad)", false},
    {"volumen_alto", "Volumen de la vela", "Volumen",
     "El volumen está por encima o por debajo de su media de 20 velas", false},
    {"obv_tendencia", "Tendencia del OBV", "Volumen",
     "El OBV está sobre o bajo su media: entra o sale dinero", false},
    {"mfi_zona", "Zona del MFI", "Volumen",
     "El índice de flujo de dinero está por encima o por debajo de un nivel", false},
    {"sobre_vwap", "Precio y VWAP", "Volumen", "El precio está sobre o bajo el VWAP de la sesión", true},
}};

// Read by es_vol_filtro instead of the group text. All four keys are also in SIN_TF, so a change
// here usually concerns that list too.
const std::array<std::string_view, 4> VOL_FILTROS = {"volumen_alto", "obv_tendencia", "mfi_zona",
                                                     "sobre_vwap"};

// The clock and calendar filters, the daily pivot and the four volume filters. A key left out of
// this list makes es_sin_tf answer false, with no error.
const std::array<std::string_view, 8> SIN_TF = {"hora",       "dia",          "mes",           "sobre_pivote",
                                                "sobre_vwap", "volumen_alto", "obv_tendencia", "mfi_zona"};

// Monday is index 0 and Friday index 4; there are no entries for the weekend, so a day index must
// be checked before it is used here.
const std::array<std::string_view, 5> DIAS = {"lunes", "martes", "miércoles", "jueves", "viernes"};

// January is index 0, so a calendar month from 1 to 12 needs one subtracted.
const std::array<std::string_view, 12> MESES = {"enero",      "febrero", "marzo",     "abril",
                                                "mayo",       "junio",   "julio",     "agosto",
                                                "septiembre", "octubre", "noviembre", "diciembre"};

// The "bolsa" day holds 7 hourly and 2 four-hour bars: partial bars count whole.
const std::array<Marco, 8> MARCOS = {{
    {"1m", 1, "1 min", 390, 1440},
    {"5m", 5, "5 min", 78, 288},
    {"10m", 10, "10 min", 39, 144},
    {"15m", 15, "15 min", 26, 96},
    {"30m", 30, "30 min", 13, 48},
    {"1h", 60, "1 h", 7, 24},
    {"4h", 240, "4 h", 2, 6},
    {"1d", 1440, "1 día", 1, 1},
}};

// Higher timeframes offered for each base one, all of them longer than the base. The number after
// the list says how many of the slots are filled: 1h uses two and 1d none, and without it the
// blank slots would pass for timeframes.
const std::array<TfSuperior, 8> TF_SUP = {{
    {"1m", {"5m", "1h", "4h"}, 3},
    {"5m", {"1h", "4h", "1d"}, 3},
    {"10m", {"1h", "4h", "1d"}, 3},
    {"15m", {"1h", "4h", "1d"}, 3},
    {"30m", {"1h", "4h", "1d"}, 3},
    {"1h", {"4h", "1d"}, 2},
    {"4h", {"1d"}, 1},
    {"1d", {}, 0},
}};

// The first text is the key that es_entrada accepts, the second a phrase for display. "mercado" is
// a valid kind here too, although it needs neither distance nor expiry.
const std::array<Entrada, 3> ENTRADAS = {{
    {"mercado", "a mercado en la apertura siguiente"},
    {"stop", "con orden stop (confirma el movimiento)"},
    {"limite", "con orden limitada (espera un retroceso)"},
}};

// Distances in ATR. They stay well inside what the editor allows by hand, 0.05 to 3, and the
// expiries below, in bars, inside its 1 to 20.
const std::array<double, 4> DIST_ENTRADA = {0.1, 0.25, 0.5, 1.0};
const std::array<std::int64_t, 4> VENCE_ENTRADA = {1, 2, 3, 5};
const std::array<std::string_view, 3> TIPOS_SALIDA = {"fija", "arrastre", "contraria"};
// ENT and DEC are mixed on purpose of form: 1 is written to JSON as an integer and 1.5 as a
// decimal. In ATR, all within the editor's limits of 0.25 to 10.
const std::array<Numero, 7> LISTA_STOP = {DEC(0.75), ENT(1), DEC(1.5), ENT(2), DEC(2.5), ENT(3), ENT(4)};
// Maximum holding times in bars, inside the editor's limits of 1 to 1,000.
const std::array<std::int64_t, 6> LISTA_BARRAS = {6, 12, 24, 48, 100, 200};
// Targets as multiples of the stop, not of the ATR: with a stop of 2 ATR, a target of 3 lies 6 ATR
// away.
const std::array<Numero, 6> LISTA_TP = {ENT(1), DEC(1.5), ENT(2), ENT(3), ENT(4), ENT(6)};
// Zero appears twice, so an even pick over the five positions gives 0 two times in five; removing
// the repeat would change those odds.
const std::array<Numero, 5> LISTA_BE = {ENT(0), ENT(0), ENT(1), DEC(1.5), ENT(2)};

// Maximum leverage by asset class, so 30 means a position of up to 30 times the margin.
const std::array<Apalancamiento, 6> APALANCAMIENTO = {{
    {"forex", 30},
    {"materia", 10},
    {"indice", 20},
    {"accion", 5},
    {"etf", 5},
    {"cripto", 2},
}};
// Same row type but keyed by symbol, so a search by asset class finds nothing here.
const std::array<Apalancamiento, 1> APALANCAMIENTO_SIMBOLO = {{{"XAUUSD", 20}}};

// ---------------------------------------------------------------- lookups

const Senal* senal(std::string_view clave) {
    // Null for an unknown key, so the result must be tested before use. The row is constant and
    // lives as long as the program; callers must not free it.
    return buscar(SENALES, clave, [](const Senal& s) { return s.clave; });
}
const Filtro* filtro(std::string_view clave) {
    return buscar(FILTROS, clave, [](const Filtro& f) { return f.clave; });
}
const Vela* vela(std::string_view familia) {
    // Searches by signal key, not by TA-Lib name: "vela_harami" finds a row, "CDLHARAMI" gives
    // null, and so does a signal that is not a candle pattern, such as "rsi".
    return buscar(VELAS, familia, [](const Vela& v) { return v.familia; });
}
const Marco* marco(std::string_view tf) {
    // The tolerant lookup, for text that may not be a timeframe; marco_o_error is the one that
    // throws.
    return buscar(MARCOS, tf, [](const Marco& m) { return m.tf; });
}
bool es_vol_senal(std::string_view clave) {
    return contiene(VOL_SENALES, clave);
}
bool es_vol_filtro(std::string_view clave) {
    return contiene(VOL_FILTROS, clave);
}
bool es_sin_tf(std::string_view clave) {
    return contiene(SIN_TF, clave);
}
bool es_tipo_salida(std::string_view tipo) {
    return contiene(TIPOS_SALIDA, tipo);
}
bool es_entrada(std::string_view tipo) {
    // Only membership matters here, so the row found is reduced to yes or no.
    return buscar(ENTRADAS, tipo, [](const Entrada& e) { return e.tipo; }) != nullptr;
}

// The span views the static table and copies nothing. An empty result has two causes, an unknown
// timeframe or one with nothing above it, as with "1d"; a caller that must tell them apart has to
// ask marco first.
std::span<const std::string_view> tf_sup(std::string_view tf) {
    const auto* fila = buscar(TF_SUP, tf, [](const TfSuperior& t) { return t.tf; });
    if (!fila) return {};
    return fila->superiores();
}

namespace {
// Turns a missing timeframe into ErrorClave carrying the text that failed. minutos, nombre_tf and
// velas_dia go through it, so they never see a null row.
const Marco& marco_o_error(std::string_view tf) {
    const Marco* m = marco(tf);
    if (!m) throw comun::ErrorClave(std::string(tf));
    return *m;
}
}  // namespace

int minutos(std::string_view tf) {
    return marco_o_error(tf).minutos;
}
std::string_view nombre_tf(std::string_view tf) {
    return marco_o_error(tf).nombre;
}

std::string_view calendario(std::string_view clase) {
    // Only shares and ETFs follow the exchange session. Any other text, including an unknown or
    // empty class, falls to "24h" without an error.
    return clase == "accion" || clase == "etf" ? "bolsa" : "24h";
}

// Bars per day for a calendar as named by calendario. A session of 390 minutes holds 6.5 hourly
// bars, stored as 7, while a full day of 1440 minutes holds 24.
int velas_dia(std::string_view cal, std::string_view tf) {
    const Marco& m = marco_o_error(tf);
    if (cal == "bolsa") return m.velas_bolsa;
    if (cal == "24h") return m.velas_24h;
    // A calendar name outside the two known ones is an error and not a default, unlike an unknown
    // class in calendario. The timeframe is looked up first, so if both are wrong the error names
    // the timeframe.
    throw comun::ErrorClave(std::string(cal));
}

// ---------------------------------------------------------------- editor fields

CampoFiltro campo_n(std::initializer_list<Numero> valores) {
    // A closed list: the numbers are the choices themselves, not the ends of a range.
    return {"n", FormaCampo::valores, valores};
}

namespace {
CampoFiltro lista(std::string_view campo, std::initializer_list<Numero> v) {
    return {campo, FormaCampo::valores, v};
}
// Stores just the two ends, lower first. Both are built with ENT, so they are exported as integers
// and a fractional bound would lose its decimals.
CampoFiltro rango(std::string_view campo, double bajo, double alto) {
    return {campo, FormaCampo::rango, {ENT(bajo), ENT(alto)}};
}
// The yes/no field shared by the filters that look at either side of something; it has no values
// to list.
const CampoFiltro SOBRE{"sobre", FormaCampo::si_no, {}};

// Editable fields of each filter, in the order they are exported. zona_fib, hora, dia and mes are
// the only ones without `sobre`. For hora the two ranges overlap, so desde = 5 and hasta = 3 each
// pass alone; that hasta exceeds desde is a separate rule that these rows cannot express.
std::vector<CamposFiltro> hacer_filtro_campos() {
    return {
        {"tendencia", {campo_n({ENT(20), ENT(50), ENT(100), ENT(200)}), SOBRE}},
        {"media_sube", {campo_n({ENT(20), ENT(50), ENT(100)}), SOBRE}},
        {"medias_alineadas", {SOBRE}},
        {"di_dir", {SOBRE}},
        {"macd_signo", {SOBRE}},
        {"supertrend_dir", {SOBRE}},
        {"nube", {SOBRE}},
        {"pendiente_f", {campo_n({ENT(20), ENT(50), ENT(100)}), SOBRE}},
        {"rsi_zona", {campo_n({ENT(7), ENT(14), ENT(21)}), rango("lim", 5, 95), SOBRE}},
        {"estoc_zona", {campo_n({ENT(9), ENT(14), ENT(21)}), rango("lim", 5, 95), SOBRE}},
        {"cci_zona",
         {campo_n({ENT(14), ENT(20), ENT(30)}),
          lista("lim", {ENT(-100), ENT(-50), ENT(0), ENT(50), ENT(100)}), SOBRE}},
        {"roc", {campo_n({ENT(10), ENT(20), ENT(50), ENT(100)}), SOBRE}},
        {"adx", {rango("lim", 10, 50), SOBRE}},
        {"volatilidad", {SOBRE}},
        {"atr_sube", {SOBRE}},
        {"bb_ancho", {SOBRE}},
        {"vela_grande", {SOBRE}},
        {"zona_fib", {campo_n({ENT(30), ENT(50), ENT(100), ENT(150)})}},
        {"cerca_maximo",
         {campo_n({ENT(20), ENT(50), ENT(100), ENT(200)}), lista("pct", {ENT(1), ENT(2), ENT(3), ENT(5)}),
          SOBRE}},
        {"sobre_pivote", {SOBRE}},
        {"vela_previa", {SOBRE}},
        {"racha", {rango("n", 2, 5), SOBRE}},
        {"hora", {rango("desde", 0, 6), rango("hasta", 1, 7)}},
        {"dia", {{"dias", FormaCampo::dias, {}}}},
        {"mes", {{"meses", FormaCampo::meses, {}}}},
        {"volumen_alto", {lista("k", {ENT(1), DEC(1.5), ENT(2), ENT(3)}), SOBRE}},
        {"obv_tendencia", {SOBRE}},
        {"mfi_zona", {rango("lim", 10, 90), SOBRE}},
        {"sobre_vwap", {SOBRE}},
    };
}
}  // namespace

// Built on the first call and then shared; C++ guarantees that concurrent first calls build it
// once. The reference stays valid for later use, since nothing changes the table afterwards.
const std::vector<CamposFiltro>& FILTRO_CAMPOS() {
    static const std::vector<CamposFiltro> tabla = hacer_filtro_campos();
    return tabla;
}

// Null means the filter is unknown, which differs from a filter with an empty list of fields. The
// pointer leads into the shared table, so it needs no copy and no release.
const std::vector<CampoFiltro>* campos_filtro(std::string_view clave) {
    const auto& tabla = FILTRO_CAMPOS();
    auto it =
        std::find_if(tabla.begin(), tabla.end(), [&](const CamposFiltro& c) { return c.filtro == clave; });
    return it == tabla.end() ? nullptr : &it->campos;
}

// ---------------------------------------------------------------- JSON views

namespace {
// Copies the characters into a string, so the JSON value owns its text.
Json texto_json(std::string_view s) {
    return Json(std::string(s));
}
}  // namespace

// Writes [low, high]. The casts matter for whole ranges: without them E(20, 150) would be exported
// with floating bounds instead of [20, 150].
Json rango_json(const Rango& r) {
    if (r.decimal) return Json::array({r.bajo, r.alto});
    return Json::array({static_cast<std::int64_t>(r.bajo), static_cast<std::int64_t>(r.alto)});
}

Json lista_json(std::span<const std::string_view> claves) {
    // Starting from an explicit array makes an empty input come out as [] and not as null.
    Json out = Json::array();
    for (auto c : claves) out.push_back(texto_json(c));
    return out;
}

// Maps each key to an array read by position: name, group, description, ranges, intraday flag. For
// rsi the fourth element is [[2, 30], [5, 35]]; for a signal without parameters it is [].
// Inserting an element in the middle would shift the meaning of those after it for every reader.
Json senales_json() {
    Json out = Json::object();
    for (const auto& s : SENALES) {
        Json rangos = Json::array();
        for (const auto& r : s.rangos()) rangos.push_back(rango_json(r));
        out[std::string(s.clave)] = Json::array(
            {texto_json(s.nombre), texto_json(s.grupo), texto_json(s.descripcion), rangos, s.intradia});
    }
    return out;
}

// Like senales_json but with no ranges, so the intraday flag is the fourth element here and the
// fifth there.
Json filtros_json() {
    Json out = Json::object();
    for (const auto& f : FILTROS)
        out[std::string(f.clave)] =
            Json::array({texto_json(f.nombre), texto_json(f.grupo), texto_json(f.descripcion), f.intradia});
    return out;
}

// Maps each filter to a list of [field, form] pairs, where the kind of JSON value in the form
// tells what the field takes: an array of numbers, the word "dias" or "meses", or null for yes/no.
Json filtro_campos_json() {
    Json out = Json::object();
    for (const auto& fila : FILTRO_CAMPOS()) {
        Json campos = Json::array();
        for (const auto& c : fila.campos) {
            Json forma;
            switch (c.forma) {
                // Lists and ranges are both written as plain arrays, so only their length sets
                // them apart: ranges have two numbers and the lists in the table have at least
                // three. A list of just two choices would read like a range; racha's n, exported
                // as [2, 5], means 2 to 5.
                case FormaCampo::valores:
                case FormaCampo::rango:
                    forma = Json::array();
                    for (const auto& v : c.valores) forma.push_back(v.json());
                    break;
                case FormaCampo::dias:
                    forma = "dias";
                    break;
                case FormaCampo::meses:
                    forma = "meses";
                    break;
                // Null is set explicitly as the mark of a yes/no field; it does not mean that the
                // form is absent.
                case FormaCampo::si_no:
                    forma = nullptr;
                    break;
            }
            campos.push_back(Json::array({texto_json(c.campo), forma}));
        }
        out[std::string(fila.filtro)] = campos;
    }
    return out;
}

// A timeframe with nothing above it still gets its key, so "1d" maps to [].
Json tf_sup_json() {
    Json out = Json::object();
    for (const auto& t : TF_SUP) out[std::string(t.tf)] = lista_json(t.superiores());
    return out;
}

}  // namespace generador

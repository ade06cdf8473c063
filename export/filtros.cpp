/*
 * Turns a filter gene into the MQL5 text that tests it. The gene's type selects a row of TIPOS,
 * whose prelude and condition hold tokens; filtro replaces them with the gene's numbers and
 * applies "sobre" as the row's Forma says. filtro_completo then wraps that piece either in one
 * statement for the strategy's own bars or in a function of its own for a higher time frame. An
 * unknown type gives nothing, while a field that cannot be read as its piece needs throws.
 */
#include "export/filtros.hpp"

#include <algorithm>
#include <vector>

#include "common/numeros.hpp"
#include "export/errores.hpp"
#include "export/literales.hpp"
#include "export/mensajes.hpp"

namespace forjador {

const std::array<SegTf, 3> SEG_TF = {{{"1h", 3600}, {"4h", 14400}, {"1d", 86400}}};

namespace {

// How the condition follows from "sobre": `si` negated, `si` or `no`, `si` either way, or a
// list of `si` terms (racha: one per bar of the run; dia and mes: one per value of `campo`).
enum class Forma { negada, opuesta, igual, racha, lista };

// One row of the table. `si` is the condition for a true "sobre". `no` changes meaning with
// `forma`: the opposite condition for opuesta, the separator between terms for racha and lista,
// and empty and unread for negada and igual. `campo` names the gene's list and is set only for
// lista.
struct Tipo {
    std::string_view t, pre, si, no;
    Forma forma;
    std::string_view campo = {};
};

// The 29 types, each its prelude and condition with their tokens.
constexpr std::array<Tipo, 29> TIPOS = {{
    {"tendencia", "double e[]; EMA(C, $NI, e);", "Mayor(C[i], e[i])", "", Forma::negada},
    {"media_sube", "double e[]; EMA(C, $NI, e);", "i >= 5 && Mayor(e[i], e[i-5])", "", Forma::negada},
    {"medias_alineadas", "double a[], b[], d[]; EMA(C, 20, a); EMA(C, 50, b); EMA(C, 200, d);",
     "Mayor(a[i], b[i]) && Mayor(b[i], d[i])", "Menor(a[i], b[i]) && Menor(b[i], d[i])", Forma::opuesta},
    {"di_dir", "double pd[], md[]; DMI(14, pd, md);", "Mayor(pd[i], md[i])", "", Forma::negada},
    {"macd_signo", "double a[], b[], m[], s[]; EMA(C, 12, a); EMA(C, 26, b); Restar(a, b, m); EMA(m, 9, s);",
     "ok(m[i]) && ok(s[i]) && m[i] - s[i] > 0", "", Forma::negada},
    {"supertrend_dir", "double d[]; SUPERTREND(10, 3.0, d);", "d[i] > 0", "d[i] < 0", Forma::opuesta},
    {"nube",
     "double te[], ki[], sa[], sb[]; ICHIMOKU(te, ki, sa, sb); double alto = ok(sa[i]) ? (ok(sb[i]) ? "
     "MathMax(sa[i], sb[i]) : sa[i]) : sb[i], bajo = ok(sa[i]) ? (ok(sb[i]) ? MathMin(sa[i], sb[i]) : sa[i]) "
     ": sb[i];",
     "Mayor(C[i], alto)", "Menor(C[i], bajo)", Forma::opuesta},
    {"pendiente_f", "double x[]; PENDIENTE(C, $NI, x);", "Mayor(x[i], 0)", "", Forma::negada},
    {"roc", "double x[]; ROC(C, $NI, x);", "Mayor(x[i], 0)", "", Forma::negada},
    {"rsi_zona", "double x[]; RSI(C, $NI, x);", "Mayor(x[i], $LIM)", "Menor(x[i], $LIM)", Forma::opuesta},
    {"estoc_zona", "double fk[], x[]; STOCHK(H, L, C, $NI, fk); SMA(fk, 3, x);", "Mayor(x[i], $LIM)",
     "Menor(x[i], $LIM)", Forma::opuesta},
    {"cci_zona", "double x[]; CCI($NI, x);", "Mayor(x[i], $LIM)", "Menor(x[i], $LIM)", Forma::opuesta},
    {"adx", "double x[]; ADX(14, x);", "Mayor(x[i], $LIM)", "Menor(x[i], $LIM)", Forma::opuesta},
    {"mfi_zona", "double x[]; MFI(14, x);", "Mayor(x[i], $LIM)", "Menor(x[i], $LIM)", Forma::opuesta},
    {"volatilidad",
     "double at[], x[]; ATR(14, at); Dim(x); for(int j = 0; j < N; j++) if(ok(at[j])) x[j] = at[j] / C[j]; "
     "double med = Mediana(x, i, 100);",
     "Mayor(x[i], med)", "", Forma::negada},
    {"atr_sube", "double at[]; ATR(14, at);", "i >= 10 && Mayor(at[i], at[i-10])", "", Forma::negada},
    {"bb_ancho",
     "double u[], m[], d[], w[]; BBANDS(C, 20, 2.0, u, m, d); Dim(w); for(int j = 0; j < N; j++) if(ok(u[j]) "
     "&& m[j] != 0) w[j] = (u[j] - d[j]) / m[j]; double med = Mediana(w, i, 100);",
     "Mayor(w[i], med)", "", Forma::negada},
    {"vela_grande", "double at[]; ATR(14, at);", "Mayor(H[i] - L[i], at[i])", "", Forma::negada},
    {"zona_fib", "double hi = MaxV(H, i, $NI), lo = MinV(L, i, $NI), rg = hi - lo;",
     "C[i] <= hi - 0.382 * rg && C[i] >= hi - 0.618 * rg", "", Forma::igual},
    {"cerca_maximo", "", "C[i] >= MaxV(H, i, $NI) * (1 - $PCT / 100.0)",
     "C[i] <= MinV(L, i, $NI) * (1 + $PCT / 100.0)", Forma::opuesta},
    {"vela_previa", "", "i >= 1 && C[i-1] > O[i-1]", "", Forma::negada},
    {"racha", "", "(i >= $J && C[i-$J] $OP O[i-$J])", " && ", Forma::racha},
    {"volumen_alto", "double mv[]; SMA(V, 20, mv);", "Mayor(V[i], $KF * mv[i])", "Menor(V[i], mv[i])",
     Forma::opuesta},
    {"obv_tendencia", "double ob[], e[]; OBV(ob); EMA(ob, 20, e);", "Mayor(ob[i], e[i])", "", Forma::negada},
    {"sobre_pivote",
     "double dh[], dl[], dc[]; DIARIO(dh, dl, dc); double pv = (ok(dh[i]) && ok(dl[i]) && ok(dc[i])) ? "
     "(dh[i] "
     "+ dl[i] + dc[i]) / 3 : NV;",
     "Mayor(C[i], pv)", "Menor(C[i], pv)", Forma::opuesta},
    {"sobre_vwap", "double w[]; VWAP(w);", "Mayor(C[i], w[i])", "Menor(C[i], w[i])", Forma::opuesta},
    {"dia", "", "NYDOW[i] == $WD", " || ", Forma::lista, "dias"},
    {"mes", "", "NYMES[i] == $MO", " || ", Forma::lista, "meses"},
    {"hora", "int hs = (int)MathFloor((NYMIN[i] - 570) / 60.0);", "hs >= $DESDE && hs < $HASTA", "",
     Forma::igual},
}};

// A list type with no value passes no bar.
constexpr std::string_view LISTA_VACIA = "false";

constexpr std::string_view SENTENCIA = "   if(!($COND)) return false;";
// The braces give each prelude its own scope, so two filters that both declare `double x[]` can
// stand in the same MQL5 function.
constexpr std::string_view SENTENCIA_CON_PRE = "   { $PRE if(!($COND)) return false; }";
constexpr std::string_view LLAMADA_SUP = "   if(!FiltroSup$FJ(i)) return false;";
// The parameter is `ib` so that `i`, the name the pieces use, can be the index PrepararSup
// returns. A negative index skips the test and leaves `r` false, and there is no return before
// RestaurarBase, so it runs in both cases.
constexpr std::string_view FUNCION_SUP =
    "bool FiltroSup$FJ(int ib)                   // $TT en velas de $TFT (solo velas superiores ya "
    "cerradas)\n"
    "  {\n"
    "   int i = PrepararSup($SEG, ib); bool r = false;\n"
    "   if(i >= 0) { $PRE r = ($COND); }\n"
    "   RestaurarBase(); return r;\n"
    "  }";

const Tipo* tipo(const Json& t) {
    if (!t.is_string()) return nullptr;
    const std::string& clave = t.get_ref<const std::string&>();
    auto it = std::find_if(TIPOS.begin(), TIPOS.end(), [&](const Tipo& x) { return x.t == clave; });
    return it == TIPOS.end() ? nullptr : &*it;
}

// The gene's field, or `defecto` when it is missing.
Json campo(const Json& z, std::string_view clave, Json defecto) {
    // Only a missing key takes the default. A key present with null gives null, which como_numero
    // then refuses.
    auto it = z.find(clave);
    return it == z.end() ? defecto : *it;
}

// The numbers a piece reads with the value it takes when the gene leaves them out.
constexpr std::array<std::string_view, 4> NUMEROS = {"n", "lim", "pct", "k"};
Json por_defecto(const Json& z, std::string_view clave) {
    // A run without "n" is two bars long; for other types a missing "n" counts as 0.
    if (clave == "n") return campo(z, "t", nullptr) == "racha" ? 2 : 0;
    if (clave == "pct" || clave == "k") return 1;
    return 0;
}
Json leer(const Json& z, std::string_view clave) {
    return campo(z, clave, por_defecto(z, clave));
}

std::int64_t cortado(const Json& v, std::string_view que) {
    // This goes through comun::truncar, not through the rounding of _i that $NI gets, so a
    // fractional value can come out differently in the two.
    return comun::truncar(como_numero(v, que));
}

// Builds the condition of a racha or lista row from repeated terms. With "n" 2 and `sobre` true, j
// takes 0 and 1 and gives (i >= 0 && C[i-0] > O[i-0]) && (i >= 1 && C[i-1] > O[i-1]); "dias" [1,
// 3] gives NYDOW[i] == 1 || NYDOW[i] == 3. `sobre` picks the sign of a run and has no effect on
// lists.
std::string terminos(const Tipo& ti, const Json& z, bool sobre) {
    std::vector<std::string> partes;
    if (ti.forma == Forma::racha) {
        const Json n = leer(z, "n");
        // A run shorter than one bar is the current bar alone, as the laboratory takes it.
        const std::int64_t cuenta = std::max<std::int64_t>(1, cortado(n, "n"));
        for (std::int64_t j = 0; j < cuenta; ++j)
            partes.push_back(rellenar(ti.si, [&](std::string_view ficha) -> std::string {
                if (ficha == "J") return comun::texto_entero(j);
                if (ficha == "OP") return sobre ? ">" : "<";
                throw ErrorForjador(mensajes::ficha_desconocida(ficha));
            }));
    } else {
        const Json valores = campo(z, ti.campo, nullptr);
        if (!valores.is_null() && !valores.is_array())
            throw ErrorForjador(mensajes::no_es_lista(ti.campo, como_texto(valores)));
        if (valores.is_array())
            for (const Json& v : valores) {
                const std::string numero = comun::texto_entero(cortado(v, ti.campo));
                partes.push_back(rellenar(ti.si, [&](std::string_view) { return numero; }));
            }
    }
    // Joining no terms would leave if(!()) in the statement, which is not valid MQL5.
    if (partes.empty()) return std::string(LISTA_VACIA);
    return unir(partes, ti.no);
}

}  // namespace

std::optional<int> seg_tf(std::string_view tf) {
    for (const auto& s : SEG_TF)
        if (s.tf == tf) return s.segundos;
    return std::nullopt;
}

std::optional<PiezaFiltro> filtro(const Json& z) {
    const Json& t = comun::en(z, "t");
    const bool sobre = comun::verdad(campo(z, "sobre", true));
    // Both numbers are converted before the type is looked up, so an "n" or "lim" that is not a
    // number throws even when the type is unknown or has no use for it. The remaining numbers are
    // read only when their token appears in the piece.
    const std::string ni = _i(leer(z, "n"));
    const std::string lim = f(leer(z, "lim"));
    const Tipo* ti = tipo(t);
    if (!ti) return std::nullopt;

    const auto valor = [&](std::string_view ficha) -> std::string {
        if (ficha == "NI") return ni;
        if (ficha == "LIM") return lim;
        if (ficha == "PCT") return f(leer(z, "pct"));
        if (ficha == "KF") return f(leer(z, "k"));
        if (ficha == "DESDE") return comun::texto_entero(cortado(comun::en(z, "desde"), "desde"));
        if (ficha == "HASTA") return comun::texto_entero(cortado(comun::en(z, "hasta"), "hasta"));
        throw ErrorForjador(mensajes::ficha_desconocida(ficha));
    };
    PiezaFiltro pieza;
    pieza.preludio = rellenar(ti->pre, valor);
    switch (ti->forma) {
        case Forma::negada:
            pieza.condicion = rellenar(ti->si, valor);
            // The parentheses make the negation cover the whole condition, such as i >= 5 &&
            // Mayor(e[i], e[i-5]), and not its first term alone.
            if (!sobre) pieza.condicion = "!(" + pieza.condicion + ")";
            break;
        case Forma::opuesta:
            // The opposite is a test of its own, not a negation: with d[i] equal to 0,
            // supertrend_dir passes neither d[i] > 0 nor d[i] < 0.
            pieza.condicion = rellenar(sobre ? ti->si : ti->no, valor);
            break;
        case Forma::igual:
            pieza.condicion = rellenar(ti->si, valor);
            break;
        case Forma::racha:
        case Forma::lista:
            pieza.condicion = terminos(*ti, z, sobre);
            break;
    }
    return pieza;
}

Json con_numeros(const Json& z) {
    Json r = z;
    if (r.is_object())
        for (std::string_view clave : NUMEROS)
            if (!r.contains(clave)) r[std::string(clave)] = por_defecto(z, clave);
    return r;
}

// j goes into the function's name, so the higher-time-frame filters of one Expert Advisor need
// different numbers, or two functions would share a name and signature. On the strategy's own bars
// j is not used.
std::optional<FiltroCompleto> filtro_completo(const Json& z, int j) {
    auto pieza = filtro(z);
    if (!pieza) return std::nullopt;
    const Json tf = comun::valor_o(z, "tf", nullptr);
    const auto valor = [&](std::string_view ficha) -> std::string {
        if (ficha == "PRE") return pieza->preludio;
        if (ficha == "COND") return pieza->condicion;
        if (ficha == "FJ") return std::to_string(j);
        if (ficha == "TT") return como_texto(comun::en(z, "t"));
        if (ficha == "TFT") return como_texto(tf);
        // Only FUNCION_SUP holds this token, and it is filled after the check below, so seg_tf has
        // a value here.
        if (ficha == "SEG") return std::to_string(*seg_tf(tf.get<std::string>()));
        throw ErrorForjador(mensajes::ficha_desconocida(ficha));
    };
    if (!comun::verdad(tf))
        return FiltroCompleto{rellenar(pieza->preludio.empty() ? SENTENCIA : SENTENCIA_CON_PRE, valor),
                              std::nullopt};
    if (!tf.is_string() || !seg_tf(tf.get_ref<const std::string&>()))
        throw ErrorForjador(mensajes::tf_filtro_no_admitida(como_texto(tf)));
    // With "tf" "4h" and j 2 the statement calls FiltroSup2(i) and the function starts with
    // PrepararSup(14400, ib).
    return FiltroCompleto{rellenar(LLAMADA_SUP, valor), rellenar(FUNCION_SUP, valor)};
}

}  // namespace forjador

/*
 * Builds the MQL5 body of a signal function from a family name and its parameter list. Text with $
 * tokens comes from the fixed table, from the Fibonacci head joined to one of its two endings, or
 * from the line the candle patterns share, and the first source that knows the family wins. The
 * tokens are then replaced by parameters, a Fibonacci level or pattern names, and the line that
 * declares A goes in front. The list of supported families is gathered from the same sources, so
 * the lookup and the list have to change together.
 */
#include "export/senales.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "common/numeros.hpp"
#include "export/errores.hpp"
#include "export/literales.hpp"
#include "export/mensajes.hpp"
#include "generator/genoma/catalogo.hpp"

namespace forjador {

namespace {

// Both sides live in one text and A picks between them. A piece that looks at bar i and at bar i-1
// is true only on the bar where its condition starts: ema on the long side needs e above g at i
// and not at i-1, so a state that merely goes on gives no second signal.
struct Pieza {
    // Views of string literals, which last as long as the program. The size of the table is
    // written by hand: with fewer rows than that, the spare ones would have an empty fam and would
    // match an empty family name.
    std::string_view fam, texto;
};

// The 39 pieces of the families that always have one, each its whole text with its tokens.
constexpr std::array<Pieza, 39> FIJAS = {{
    {"kama",
     "   double m[]; KAMA(C, $I0, m);\n"
     "   return A ? Cruza(C, m, i) : Cruza(m, C, i);"},
    {"precio_media",
     "   double m[]; SMA(C, $I0, m);\n"
     "   return A ? Cruza(C, m, i) : Cruza(m, C, i);"},
    {"di",
     "   double pd[], md[]; DMI($I0, pd, md);\n"
     "   return A ? Cruza(pd, md, i) : Cruza(md, pd, i);"},
    {"macd",
     "   double a[], b[], m[], s[]; EMA(C, $I0, a); EMA(C, $I1, b); Restar(a, b, m); EMA(m, 9, s);\n"
     "   return A ? Cruza(m, s, i) : Cruza(s, m, i);"},
    {"sar",
     "   double x[]; SAR($D0 / 100.0, $D1 / 100.0, x);\n"
     "   return A ? Cruza(C, x, i) : Cruza(x, C, i);"},
    {"obv",
     "   double ob[], e[]; OBV(ob); EMA(ob, $I0, e);\n"
     "   return A ? Cruza(ob, e, i) : Cruza(e, ob, i);"},
    {"aroon",
     "   double ab[], ar[]; AROON($I0, ab, ar);\n"
     "   return A ? Cruza(ar, ab, i) : Cruza(ab, ar, i);"},
    {"vwap",
     "   double w[]; VWAP(w);\n"
     "   return A ? Cruza(C, w, i) : Cruza(w, C, i);"},
    {"ichimoku",
     "   double te[], ki[], sa[], sb[]; ICHIMOKU(te, ki, sa, sb);\n"
     "   return A ? Cruza(te, ki, i) : Cruza(ki, te, i);"},
    {"dia_anterior",
     "   double dh[], dl[], dc[]; DIARIO(dh, dl, dc);\n"
     "   return A ? Cruza(C, dh, i) : Cruza(dl, C, i);"},
    {"pivote",
     "   double dh[], dl[], dc[], nv[]; DIARIO(dh, dl, dc); Dim(nv);\n"
     "   for(int j = 0; j < N; j++) if(ok(dh[j]) && ok(dl[j]) && ok(dc[j])) { double pv = (dh[j] + dl[j] + "
     "dc[j]) / 3; nv[j] = $I0 == 0 ? pv : (A ? 2 * pv - dl[j] : 2 * pv - dh[j]); }\n"
     "   return A ? Cruza(C, nv, i) : Cruza(nv, C, i);"},
    {"trix",
     "   double e1[], e2[], e3[], t[]; int n = $I0; EMA(C, n, e1); EMA(e1, n, e2); EMA(e2, n, e3); Dim(t);\n"
     "   for(int j = 1; j < N; j++) if(ok(e3[j]) && ok(e3[j-1]) && e3[j-1] != 0) t[j] = (e3[j] - e3[j-1]) / "
     "e3[j-1] * 100;\n"
     "   return CruzaNivel(t, 0, i, A);"},
    {"pendiente",
     "   double t[]; PENDIENTE(C, $I0, t);\n"
     "   return CruzaNivel(t, 0, i, A);"},
    {"chaikin",
     "   double x[]; ADOSC(x);\n"
     "   return CruzaNivel(x, 0, i, A);"},
    {"stochrsi",
     "   double r[], k[]; RSI(C, $I0, r); STOCHK(r, r, r, 5, k);\n"
     "   return A ? SubeSobre(k, $D1, i) : BajaBajo(k, 100 - $D1, i);"},
    {"estocastico",
     "   double fk[], k[]; STOCHK(H, L, C, $I0, fk); SMA(fk, 3, k);\n"
     "   return A ? SubeSobre(k, $D1, i) : BajaBajo(k, 100 - $D1, i);"},
    {"williams",
     "   double w[]; WILLR($I0, w); double lo = -100 + $D1, hi = -$D1;\n"
     "   return A ? SubeSobre(w, lo, i) : BajaBajo(w, hi, i);"},
    {"cci",
     "   double x[]; CCI($I0, x);\n"
     "   return A ? SubeSobre(x, -$D1, i) : BajaBajo(x, $D1, i);"},
    {"cmo",
     "   double r[], x[]; RSI(C, $I0, r); Dim(x); for(int j = 0; j < N; j++) if(ok(r[j])) x[j] = 2 * r[j] - "
     "100;\n"
     "   return A ? SubeSobre(x, -$D1, i) : BajaBajo(x, $D1, i);"},
    {"rsi",
     "   double r[]; RSI(C, $I0, r);\n"
     "   return A ? SubeSobre(r, $D1, i) : BajaBajo(r, 100 - $D1, i);"},
    {"mfi",
     "   double x[]; MFI($I0, x);\n"
     "   return A ? SubeSobre(x, $D1, i) : BajaBajo(x, 100 - $D1, i);"},
    {"ultosc",
     "   double u[]; ULTOSC(u);\n"
     "   return A ? SubeSobre(u, $D0, i) : BajaBajo(u, 100 - $D0, i);"},
    {"momento",
     "   double m[]; ROC(C, $I0, m); if(i < 1) return false;\n"
     "   bool x = Mayor(m[i], 0), xa = Mayor(m[i-1], 0);\n"
     "   return A ? (x && !xa) : (!x && xa);"},
    {"ema",
     "   double e[], g[]; EMA(C, $I0, e); EMA(C, $I1, g); if(i < 1) return false;\n"
     "   bool x = Mayor(e[i], g[i]), xa = Mayor(e[i-1], g[i-1]);\n"
     "   return A ? (x && !xa) : (!x && xa);"},
    {"supertrend",
     "   double d[]; SUPERTREND($I0, $D1 / 10.0, d); if(i < 1) return false;\n"
     "   return A ? (d[i] > 0 && d[i-1] <= 0) : (d[i] < 0 && d[i-1] >= 0);"},
    {"medias_triple",
     "   double a[], b[], d[]; EMA(C, $I0, a); EMA(C, $I1, b); EMA(C, $I2, d); if(i < 1) return false;\n"
     "   bool al = A ? (Mayor(a[i], b[i]) && Mayor(b[i], d[i])) : (Menor(a[i], b[i]) && Menor(b[i], d[i]));\n"
     "   bool ala = A ? (Mayor(a[i-1], b[i-1]) && Mayor(b[i-1], d[i-1])) : (Menor(a[i-1], b[i-1]) && "
     "Menor(b[i-1], d[i-1]));\n"
     "   return al && !ala;"},
    {"hull",
     "   int n = $I0; double w1[], w2[], w12[], d2[], hm[]; WMA(C, MathMax(2, n / 2), w1); WMA(C, n, w2); "
     "PorK(w1, 2.0, w12); Restar(w12, w2, d2); WMA(d2, MathMax(2, (int)MathSqrt(n)), hm);\n"
     "   if(i < 2 || !ok(hm[i]) || !ok(hm[i-1]) || !ok(hm[i-2])) return false;\n"
     "   double d = hm[i] - hm[i-1], da = hm[i-1] - hm[i-2];\n"
     "   return A ? (d > 0 && da <= 0) : (d < 0 && da >= 0);"},
    {"adx_sube",
     "   double x[], pd[], md[]; ADX(14, x); DMI(14, pd, md);\n"
     "   bool sube = i >= 1 && ok(x[i]) && ok(x[i-1]) && x[i] > $D0 && x[i-1] <= $D0;\n"
     "   return sube && (A ? Mayor(pd[i], md[i]) : Mayor(md[i], pd[i]));"},
    {"keltner",
     "   double e[], a[]; EMA(C, $I0, e); ATR(14, a); double k = $D1;\n"
     "   if(i < 1 || !ok(e[i]) || !ok(a[i]) || !ok(e[i-1]) || !ok(a[i-1])) return false;\n"
     "   return A ? (C[i] > e[i] + k*a[i] && C[i-1] <= e[i-1] + k*a[i-1]) : (C[i] < e[i] - k*a[i] && C[i-1] "
     ">= e[i-1] - k*a[i-1]);"},
    {"boll",
     "   double u[], m[], d[]; BBANDS(C, $I0, $D1, u, m, d); if(i < 1 || !ok(u[i]) || !ok(d[i]) || "
     "!ok(u[i-1]) || !ok(d[i-1])) return false;\n"
     "   return A ? (C[i-1] < d[i-1] && C[i] >= d[i]) : (C[i-1] > u[i-1] && C[i] <= u[i]);"},
    {"donchian", "   return A ? Mayor(C[i], MaxPrevio(H, i, $I0)) : Menor(C[i], MinPrevio(L, i, $I0));"},
    {"ruptura_volumen",
     "   double mv[]; SMA(V, 20, mv); if(!Mayor(V[i], ($D1 / 10.0) * mv[i])) return false;\n"
     "   return A ? Mayor(C[i], MaxPrevio(H, i, $I0)) : Menor(C[i], MinPrevio(L, i, $I0));"},
    {"vela_volumen",
     "   double mv[]; SMA(V, 20, mv); if(!Mayor(V[i], ($D0 / 10.0) * mv[i])) return false;\n"
     "   return A ? C[i] > O[i] : C[i] < O[i];"},
    {"squeeze",
     "   double u[], m[], d[], e[], a[]; BBANDS(C, 20, 2.0, u, m, d); EMA(C, 20, e); ATR(20, a); if(i < 6) "
     "return false;\n"
     "   bool reciente = false;\n"
     "   for(int j = i - 5; j < i; j++) if(ok(u[j]) && ok(e[j]) && ok(a[j]) && u[j] < e[j] + 1.5 * a[j] && "
     "d[j] > e[j] - 1.5 * a[j]) reciente = true;\n"
     "   return reciente && (A ? Cruza(C, u, i) : Cruza(d, C, i));"},
    {"rango_apertura",
     "   int n = $I0, pos = PosEnDia(i); if(pos < n || i < 1) return false;\n"
     "   int s = i - pos; double hh = MaxV(H, s + n - 1, n), ll = MinV(L, s + n - 1, n);\n"
     "   return A ? (C[i] > hh && C[i-1] <= hh) : (C[i] < ll && C[i-1] >= ll);"},
    {"interior",
     "   int n = $I0; if(i < n + 3) return false;\n"
     "   double ma = MaxV(H, i - 3, n), mi = MinV(L, i - 3, n);                // máximo y mínimo de n "
     "velas, dos velas antes de la vela i-1\n"
     "   bool dentro = H[i-1] < ma && L[i-1] > mi;\n"
     "   return dentro && (A ? C[i] > H[i-1] : C[i] < L[i-1]);"},
    {"nr7",
     "   if(i < 8) return false; double m = H[i-1] - L[i-1]; for(int j = i - 7; j < i; j++) m = MathMin(m, "
     "H[j] - L[j]);\n"
     "   if(!(H[i-1] - L[i-1] <= m)) return false;\n"
     "   return A ? C[i] > H[i-1] : C[i] < L[i-1];"},
    {"hueco", "   if(i < 1) return false; return A ? O[i] > H[i-1] : O[i] < L[i-1];"},
    {"doble_suelo",
     "   int n = $I0, m2 = MathMax(3, n / 2); double tol = $D1 / 1000.0; if(i < n + 2) return false;\n"
     "   double nv[2]; bool par = false;\n"
     "   for(int q = 0; q < 2; q++)\n"
     "     {\n"
     "      int j = i - q;\n"
     "      double x1 = A ? MinV(L, j - m2 - 1, n - m2) : MaxV(H, j - m2 - 1, n - m2), x2 = A ? MinV(L, j - "
     "1, m2) : MaxV(H, j - 1, m2);\n"
     "      nv[q] = A ? MaxV(H, j - 1, n) : MinV(L, j - 1, n); if(q == 0) par = MathAbs(x1 - x2) <= tol * "
     "x1;\n"
     "     }\n"
     "   return par && (A ? (C[i] > nv[0] && C[i-1] <= nv[1]) : (nv[0] > C[i] && nv[1] <= C[i-1]));"},
}};

// The Fibonacci families share their head; $LEVEL is the level that p[1] picks.
constexpr std::string_view CABEZA_FIB =
    "   int n = $I0, m2 = MathMax(2, n / 2); double r = $LEVEL; if(i < n + 3) return false;\n"
    "   double nv[2]; bool imp = false;\n"
    "   for(int q = 0; q < 2; q++)\n"
    "     {\n"
    "      int j = i - q;\n"
    "      double hi1 = MaxV(H, j - m2 - 1, n - m2), lo1 = MinV(L, j - m2 - 1, n - m2), hi2 = MaxV(H, j - 1, "
    "m2), lo2 = MinV(L, j - 1, m2);\n"
    "      if(A) { if(q == 0) imp = lo1 < lo2 && hi2 > hi1; nv[q] = hi2 - r * (hi2 - lo1); }\n"
    "      else  { if(q == 0) imp = hi1 > hi2 && lo2 < lo1; nv[q] = lo2 + r * (hi1 - lo2); }\n"
    "     }\n";
// Each ending is appended to the head and reads its imp and nv. The head splits the n bars before
// j into an older part and the latest m2: n = 20 gives 10 and 10. On the long side, with lo1 =
// 100, hi2 = 110 and r = 0.5, the level is 110 - 0.5 * 10 = 105. The rebound tests bar i against
// nv[0] alone, while the breakout also needs nv[1], the level as it stood one bar earlier, for the
// close of i-1.
constexpr std::array<Pieza, 2> FINAL_FIB = {{
    {"fib_rebote",
     "   return imp && (A ? (L[i] <= nv[0] && C[i] > nv[0] && C[i] > O[i]) : (H[i] >= nv[0] && C[i] < nv[0] "
     "&& C[i] < O[i]));"},
    {"fib_ruptura",
     "   return imp && (A ? (C[i] > nv[0] && C[i-1] <= nv[1]) : (nv[0] > C[i] && nv[1] <= C[i-1]));"},
}};

// The candle families and "patron": the pattern names of the genome's tables without "CDL".
constexpr std::string_view PIEZA_VELA = "   return A ? PATRON(\"$BULL\", i) > 0 : PATRON(\"$BEAR\", i) < 0;";
// One spelling for the lookup and for the list of families. The PATRON( inside the candle piece is
// text of the generated program and is unrelated to this constant.
constexpr std::string_view PATRON = "patron";

// Linear search that serves both tables, since N is deduced. The pointer leads into the table
// itself, so it stays valid after the call; null means the family is not there.
template <std::size_t N>
const Pieza* buscar(const std::array<Pieza, N>& tabla, std::string_view fam) {
    // The lambda takes the row by reference, and find_if stops at the first match, so a repeated
    // family would hide its later row.
    auto it = std::find_if(tabla.begin(), tabla.end(), [&](const Pieza& p) { return p.fam == fam; });
    return it == tabla.end() ? nullptr : &*it;
}

// CDLENGULFING becomes ENGULFING, and a name without the prefix comes back whole. The result is a
// view into the argument's characters, so their owner has to outlive it.
std::string_view sin_cdl(std::string_view nombre) {
    return nombre.starts_with("CDL") ? nombre.substr(3) : nombre;
}

// An index picked by a parameter, cut toward zero, inside [0, n).
std::size_t indice(const Json& v, std::size_t n, std::string (*fuera)(std::string_view)) {
    const double x = como_numero(v, "p");
    // The finite test has to be there for NaN, which would slip through both comparisons. With n =
    // 4, the values -0.5 and 3.9 pass, while -1 and 4 are refused with the message the caller
    // chose through fuera.
    if (!std::isfinite(x) || x <= -1 || x >= static_cast<double>(n))
        throw ErrorForjador(fuera(como_texto(v)));
    // The range check has to come first, because converting a double that does not fit in size_t
    // is undefined. Here -0.5 gives 0 and 3.9 gives 3.
    return static_cast<std::size_t>(comun::truncar(x));
}

// The two names behind $BULL and $BEAR. They stay empty for the families of the two tables, whose
// texts do not use those tokens.
struct Pareja {
    std::string_view alcista, bajista;
};

}  // namespace

// An unknown family is an ordinary answer, nullopt, whereas parameters that cannot be used throw.
// A caller can therefore tell a family that has no piece from a broken genome.
std::optional<std::string> senal(std::string_view fam, const Json& p) {
    // Checked before the family is looked up, so an object or a bare number is refused even when
    // the family is unknown.
    if (!p.is_null() && !p.is_array()) throw ErrorForjador(mensajes::parametros_no_lista(como_texto(p)));
    // Named and kept for the whole call because param hands out references to it.
    const Json cero = 0;
    // The explicit return type avoids copying the element. The size test guards the index, so p =
    // [14] reads 14 at 0 and zero at 1; surplus elements are ignored.
    const auto param = [&](std::size_t k) -> const Json& {
        return p.is_array() && p.size() > k ? p[k] : cero;
    };

    // pieza only views its text. cuerpo_fib is declared out here, not in the branch that fills it,
    // because the view must still be valid when the tokens are replaced at the end.
    std::string_view pieza;
    std::string cuerpo_fib;
    Pareja pareja{};
    // The order matters for a name known to more than one source: the fixed table comes before the
    // Fibonacci endings, these before the genome's catalogue, and the older patron family is tried
    // last.
    if (const Pieza* fija = buscar(FIJAS, fam)) {
        pieza = fija->texto;
    } else if (const Pieza* final = buscar(FINAL_FIB, fam)) {
        cuerpo_fib = std::string(CABEZA_FIB) + std::string(final->texto);
        pieza = cuerpo_fib;
    } else if (const generador::Vela* vela = generador::vela(fam)) {
        pieza = PIEZA_VELA;
        pareja = {sin_cdl(vela->alcista), sin_cdl(vela->bajista)};
    } else if (fam == PATRON) {
        // The index is resolved here, before any text is filled, so an index out of range throws.
        // With p = [1] the second pair of the table is taken, and with an empty list the first.
        const auto& par =
            generador::PATRONES[indice(param(0), generador::PATRONES.size(), mensajes::patron_fuera)];
        pieza = PIEZA_VELA;
        pareja = {sin_cdl(par.alcista), sin_cdl(par.bajista)};
    } else {
        return std::nullopt;
    }

    const auto valor = [&](std::string_view ficha) -> std::string {
        if (ficha == "I0") return _i(param(0));
        if (ficha == "I1") return _i(param(1));
        if (ficha == "I2") return _i(param(2));
        if (ficha == "D0") return f(param(0));
        if (ficha == "D1") return f(param(1));
        // The level comes from the second parameter, because the Fibonacci head already uses the
        // first one as n. A missing second parameter picks the first level.
        if (ficha == "LEVEL")
            return f(generador::FIB[indice(param(1), generador::FIB.size(), mensajes::fib_fuera)]);
        if (ficha == "BULL") return std::string(pareja.alcista);
        if (ficha == "BEAR") return std::string(pareja.bajista);
        // Stops the export instead of letting a stray token reach the generated program. A piece
        // with a new token needs its own branch above.
        throw ErrorForjador(mensajes::ficha_desconocida(ficha));
    };
    // The prefix is joined after the replacement, so only the piece is searched for tokens.
    return std::string(PREFIJO_SENAL) + rellenar(pieza, valor);
}

// Built on the first call and then shared; the reference stays valid for the rest of the program.
const std::vector<std::string>& SOPORTADAS() {
    static const std::vector<std::string> lista = [] {
        std::vector<std::string> l;
        // emplace_back makes an owned string out of each view.
        for (const auto& p : FIJAS) l.emplace_back(p.fam);
        for (const auto& p : FINAL_FIB) l.emplace_back(p.fam);
        for (const auto& v : generador::VELAS) l.emplace_back(v.familia);
        l.emplace_back(PATRON);
        // The sources are appended one after another, so only this sort gives the order the header
        // promises. It does not drop duplicates, which is one more reason to keep each family in a
        // single source.
        std::sort(l.begin(), l.end());
        return l;
    }();
    return lista;
}

}  // namespace forjador

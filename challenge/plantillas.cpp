/*
 * Builds the built-in list of challenge accounts as JSON records, one per account size. construir
 * describes each programme with its sizes and the rules they share, and cuentas turns that into
 * full records. Sizes come in two kinds: con_precios gives those that use the shared percentages
 * as they are, and con_montos those whose limits are amounts of money, which cuentas converts to
 * percent of each capital. PLANTILLAS keeps the finished list for the life of the program.
 */
#include "challenge/plantillas.hpp"

#include <algorithm>
#include <cctype>

#include "common/numeros.hpp"
#include "paths/rutas.hpp"

namespace fondeo {

namespace {

// Label and capital of the sizes that two programmes of one firm share.
using Tallas = std::vector<std::pair<std::string, int>>;
const Tallas& FTMO_TALLAS() {
    static const Tallas t = {{"10K", 10000}, {"25K", 25000}, {"50K", 50000}, {"100K", 100000}, {"200K", 200000}};
    return t;
}
const Tallas& FN_TALLAS() {
    static const Tallas t = {{"6K", 6000},     {"15K", 15000},   {"25K", 25000},
                             {"50K", 50000}, {"100K", 100000}, {"200K", 200000}};
    return t;
}

// Sizes and prices are paired by position, so precios needs at least one entry per size, in the
// same order. The null in the last field means there are no amounts, and the shared percentages
// apply unchanged.
std::vector<Tamano> con_precios(const Tallas& tallas, const std::vector<Json>& precios) {
    std::vector<Tamano> out;
    for (std::size_t i = 0; i < tallas.size(); ++i)
        out.push_back({tallas[i].first, Json(tallas[i].second), precios[i], Json()});
    return out;
}

// Amounts in the order objetivo, maxima, bloqueo.
Tamano con_montos(const char* etiqueta, int capital, int precio, int objetivo, int maxima, int bloqueo) {
    return {etiqueta, Json(capital), Json(precio),
            Json{{"objetivo", objetivo}, {"maxima", maxima}, {"bloqueo", bloqueo}}};
}

Json construir() {
    Json todas = Json::array();
    // cuentas returns a list per programme; copying its elements one by one keeps the result a
    // flat list of accounts instead of a list of lists.
    auto anadir = [&](const Json& lista) {
        for (const auto& r : lista) todas.push_back(r);
    };
    anadir(cuentas("FTMO", "2 fases", "ftmo2", "EUR", con_precios(FTMO_TALLAS(), {89, 250, 345, 540, 1080}),
                   Json{{"fases", Json::array({10, 5})}, {"perdida_diaria", 5}, {"perdida_max", 10}, {"arrastre", "no"},
                        {"bloqueo", nullptr}, {"consistencia", nullptr}, {"dias_min", 4}}));
    // bloqueo 0 is not the same as null: the floor trails the closes but stops rising at the
    // starting balance.
    anadir(cuentas("FTMO", "1 fase", "ftmo1", "EUR", con_precios(FTMO_TALLAS(), {79, 199, 319, 499, 999}),
                   Json{{"fases", Json::array({10})}, {"perdida_diaria", 3}, {"perdida_max", 10}, {"arrastre", "cierre"},
                        {"bloqueo", 0}, {"consistencia", 50}, {"dias_min", 0}}));
    anadir(cuentas("FundedNext", "Stellar 2 fases", "fn2", "USD",
                   con_precios(FN_TALLAS(), {59.99, 119.99, 199.99, 299.99, 549.99, 1099.99}),
                   Json{{"fases", Json::array({8, 5})}, {"perdida_diaria", 5}, {"perdida_max", 10}, {"arrastre", "no"},
                        {"bloqueo", nullptr}, {"consistencia", nullptr}, {"dias_min", 5}}));
    anadir(cuentas("FundedNext", "Stellar 1 fase", "fn1", "USD",
                   con_precios(FN_TALLAS(), {65.99, 129.99, 219.99, 329.99, 569.99, 1099.99}),
                   Json{{"fases", Json::array({10})}, {"perdida_diaria", 3}, {"perdida_max", 6}, {"arrastre", "no"},
                        {"bloqueo", nullptr}, {"consistencia", nullptr}, {"dias_min", 2}}));
    anadir(cuentas("The5ers", "High Stakes", "t5hs", "USD",
                   {{"2.5K", 2500, 19, Json()},
                    {"5K", 5000, 35, Json()},
                    {"10K", 10000, 69, Json()},
                    {"25K", 25000, 176, Json()},
                    {"50K", 50000, 249, Json()},
                    {"100K", 100000, 405, Json()}},
                   Json{{"fases", Json::array({8, 5})}, {"perdida_diaria", 5}, {"perdida_max", 10}, {"arrastre", "no"},
                        {"bloqueo", nullptr}, {"consistencia", nullptr}, {"dias_min", 3}}));
    // Target, maximum loss and bloqueo are left out of the shared rules because each size brings
    // its own amounts: 3000 and 2000 on 50000 become 6 and 4 percent.
    anadir(cuentas("Topstep", "Trading Combine", "topstep", "USD",
                   {con_montos("50K", 50000, 49, 3000, 2000, 0), con_montos("100K", 100000, 99, 6000, 3000, 0),
                    con_montos("150K", 150000, 149, 9000, 4500, 0)},
                   Json{{"arrastre", "cierre"}, {"consistencia", 50}, {"dias_min", 0}}));
    // A bloqueo of 100 is money, not percent: on 25000 it becomes 0.4, so the floor can rise
    // slightly above the starting balance.
    anadir(cuentas("Apex", "Evaluación", "apex", "USD",
                   {con_montos("25K", 25000, 167, 1500, 1000, 100), con_montos("50K", 50000, 249, 3000, 2000, 100),
                    con_montos("100K", 100000, 399, 6000, 3000, 100),
                    con_montos("150K", 150000, 599, 9000, 4000, 100)},
                   Json{{"arrastre", "cierre"}, {"dias_min", 0}}));
    anadir(cuentas("Lucid", "LucidFlex", "lucidflex", "USD",
                   {con_montos("25K", 25000, 65, 1250, 1000, 100), con_montos("50K", 50000, 115, 3000, 2000, 100),
                    con_montos("100K", 100000, 215, 6000, 3000, 100),
                    con_montos("150K", 150000, 323, 9000, 4500, 100)},
                   Json{{"arrastre", "cierre"}, {"consistencia", 40}, {"dias_min", 0}}));
    anadir(cuentas("Lucid", "LucidPro", "lucidpro", "USD",
                   {con_montos("25K", 25000, 108, 1250, 1000, 100), con_montos("50K", 50000, 172, 3000, 2000, 100),
                    con_montos("100K", 100000, 272, 6000, 3000, 100),
                    con_montos("150K", 150000, 365, 9000, 4500, 100)},
                   Json{{"arrastre", "cierre"}, {"dias_min", 0}}));
    return todas;
}

}  // namespace

std::filesystem::path ARCHIVO() { return rutas::USUARIO() / "fondeo_reglas.json"; }

Json cuentas(const std::string& empresa, const std::string& programa, const std::string& clave,
             const std::string& moneda, const std::vector<Tamano>& tamanos, const Json& reglas_pct) {
    Json out = Json::array();
    for (const auto& t : tamanos) {
        // Each size works on its own copy, so the percentages computed for one size do not leak
        // into the next.
        Json reglas = reglas_pct.is_object() ? reglas_pct : Json::object();
        if (t.montos.is_object()) {
            double capital = comun::numero(t.capital, "capital");
            // Rounded to four decimals: 4000 on 150000 gives 2.6667. The capital must not be zero.
            auto pct = [&](const Json& monto) { return Json(comun::redondear(100.0 * comun::numero(monto) / capital, 4)); };
            // An amount takes the place of the shared percentage of the same rule. A target in
            // money always makes a challenge of a single phase.
            if (t.montos.contains("objetivo")) reglas["fases"] = Json::array({pct(t.montos["objetivo"])});
            if (t.montos.contains("maxima")) reglas["perdida_max"] = pct(t.montos["maxima"]);
            if (t.montos.contains("diaria")) reglas["perdida_diaria"] = pct(t.montos["diaria"]);
            if (t.montos.contains("bloqueo")) reglas["bloqueo"] = pct(t.montos["bloqueo"]);
        }
        std::string sufijo = t.etiqueta;
        // The label becomes the end of the id: "2.5K" gives "2_5k". The parameter is unsigned char
        // because tolower is undefined for negative values. Changing this mapping changes the ids
        // by which accounts are looked up.
        std::transform(sufijo.begin(), sufijo.end(), sufijo.begin(), [](unsigned char c) {
            return c == '.' ? '_' : static_cast<char>(std::tolower(c));
        });
        Json r = Json::object();
        r["id"] = clave + "_" + sufijo;
        r["empresa"] = empresa;
        r["programa"] = programa;
        r["cuenta"] = t.etiqueta;
        r["nombre"] = empresa + " · " + programa + " · " + t.etiqueta;
        r["capital"] = t.capital;
        r["precio"] = t.precio;
        r["moneda"] = moneda;
        // Copies a fixed set of keys, with null as the fallback, so a rule that a programme does
        // not set, such as consistencia, still appears in its records. Any other key in reglas_pct
        // is left out.
        for (const char* k : {"fases", "perdida_diaria", "perdida_max", "arrastre", "bloqueo", "consistencia", "dias_min"})
            r[k] = comun::valor_o(reglas, k, Json());
        out.push_back(std::move(r));
    }
    return out;
}

const Json& PLANTILLAS() {
    // Built on the first call; C++ makes this initialisation happen once even with several
    // threads, and later calls return the same list.
    static const Json plantillas = construir();
    return plantillas;
}

}  // namespace fondeo

/*
 * Checks the step from a search result to a stored strategy: dic merges configuration and genome
 * into one flat record, curva turns closed trades into dated points of compounded return in
 * percent, and fecha_utc gives the UTC day of a nanosecond time. The curve tests use diarias(),
 * whose one exit per day makes dates stand for positions.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/errores.hpp"
#include "generator/genoma/estrategia.hpp"

using comun::Json;
using namespace generador;

namespace {

constexpr std::int64_t SEG_NS = 1000000000;

Json genoma() {
    return Json::parse(R"({"fam": "ema", "p": [20, 50], "filtros": [{"t": "adx"}], "salida": "fija",
                           "stop": 2.0, "tp": 3, "barras": 40, "entrada": null})");
}

TEST(Dic, ClavesYDefectos) {
    Json cfg = {{"clase", "accion"}, {"sim", "NVDA"}, {"tf", "4h"}, {"lado", -1}};
    // The flat "p" comes out empty and "filtro" as 0 although the genome has both parameters and a
    // filter; the full genome travels under "gen". Without sizing keys the record falls back to
    // "capital" and 0.01.
    Json c = dic(cfg, genoma());
    EXPECT_EQ(comun::escribir_json(c),
              "{\"clase\": \"accion\", \"sim\": \"NVDA\", \"tf\": \"4h\", \"lado\": -1, \"fam\": \"ema\", \"p\": [], "
              "\"salida\": \"fija\", \"stop\": 2.0, \"tp\": 3, \"barras\": 40, \"filtro\": 0, \"be\": 0, "
              "\"sesion\": false, \"gen\": " +
                  comun::escribir_json(genoma()) + ", \"tamano\": \"capital\", \"riesgo\": 0.01, \"cartera\": null}");

    cfg["tamano"] = "riesgo";
    // Given in percent and stored as a fraction: 2.5 becomes 0.025.
    cfg["riesgo_pct"] = 2.5;
    // An empty portfolio list is stored as null, the same as having none.
    cfg["cartera"] = Json::array();
    Json x = genoma();
    x["be"] = 1.0;
    x["sesion"] = true;
    Json d = dic(cfg, x);
    EXPECT_EQ(d["tamano"], "riesgo");
    EXPECT_EQ(d["riesgo"], Json(0.025));
    EXPECT_TRUE(d["cartera"].is_null());
    EXPECT_EQ(d["be"], Json(1.0));
    EXPECT_EQ(d["sesion"], Json(true));
    cfg["cartera"] = Json::array({"AAPL", "MSFT"});
    EXPECT_EQ(dic(cfg, x)["cartera"], Json::array({"AAPL", "MSFT"}));
}

TEST(Dic, FaltaUnaClave) {
    Json cfg = {{"clase", "accion"}, {"sim", "NVDA"}, {"tf", "4h"}};
    EXPECT_THROW(dic(cfg, genoma()), comun::ErrorClave);
    cfg["lado"] = 1;
    Json sin_barras = genoma();
    sin_barras.erase("barras");
    EXPECT_THROW(dic(cfg, sin_barras), comun::ErrorClave);
    // tamano is not set here, yet the bad text still throws, so the risk is read whatever the
    // sizing. The error is one of value, not of a missing key.
    cfg["riesgo_pct"] = "mucho";
    EXPECT_THROW(dic(cfg, genoma()), comun::ErrorValor);
}

// Trades exiting one per day from 2024-03-15 23:30 UTC.
std::vector<OpMedida> diarias(const std::vector<double>& netos) {
    const std::int64_t t0 = 1710545400LL * SEG_NS;  // 2024-03-15 23:30 UTC
    std::vector<OpMedida> o;
    // The entry time is the same for each trade, one second before the first exit; only the exit
    // moves, by i days.
    for (std::size_t i = 0; i < netos.size(); ++i)
        o.push_back({t0 - SEG_NS, t0 + static_cast<std::int64_t>(i) * 86400 * SEG_NS, netos[i]});
    return o;
}

TEST(Curva, Puntos) {
    EXPECT_EQ(curva({}), Json::array());
    EXPECT_EQ(comun::escribir_json(curva(diarias({0.05}))), "[[\"2024-03-15\", 5.0]]");
    // Returns compound instead of adding up: 1.10 × 0.90 = 0.99, which is -1.0 percent and not 0.
    EXPECT_EQ(comun::escribir_json(curva(diarias({0.10, -0.10}))), "[[\"2024-03-15\", 10.0], [\"2024-03-16\", -1.0]]");
    auto mismo_dia = diarias({0.01, 0.01});
    // Two exits on one day stay two points with the same date. The second reads 1.01 × 1.01 =
    // 1.0201, rounded to 2.01.
    mismo_dia[1].salida_ns = mismo_dia[0].salida_ns;
    Json dos = curva(mismo_dia);
    ASSERT_EQ(dos.size(), 2u);
    EXPECT_EQ(dos[0][0], dos[1][0]);
    EXPECT_EQ(dos[1][1], Json(2.01));
}

TEST(Curva, MuestraUniforme) {
    std::vector<double> netos(1000, 0.0);
    netos[3] = 0.5;  // between the first and the second point: still counted in the second
    auto ops = diarias(netos);
    Json c = curva(ops);
    // With 1000 trades and 160 points the step is 999 / 159, about 6.28, so the second point is
    // trade 6 and the last is trade 999. Skipped trades still compound into the next point.
    ASSERT_EQ(c.size(), 160u);
    EXPECT_EQ(c[0][0], fecha_utc(ops[0].salida_ns));
    EXPECT_EQ(c[0][1], Json(0.0));
    EXPECT_EQ(c[1][0], fecha_utc(ops[6].salida_ns));
    EXPECT_EQ(c[1][1], Json(50.0));
    EXPECT_EQ(c[159][0], fecha_utc(ops[999].salida_ns));
    std::set<std::string> fechas;
    for (const Json& p : c) fechas.insert(p[0].get<std::string>());
    EXPECT_EQ(fechas.size(), 160u);  // no position repeats

    // Exactly 160 trades need no thinning, and fewer are all kept. A limit of 1 is the edge where
    // a step divided by points minus one would divide by zero.
    EXPECT_EQ(curva(diarias(std::vector<double>(160, 0.001))).size(), 160u);
    EXPECT_EQ(curva(diarias(std::vector<double>(7, 0.001))).size(), 7u);
    EXPECT_EQ(curva(diarias(std::vector<double>(7, 0.001)), 1).size(), 1u);
}

TEST(Curva, FechaUtc) {
    EXPECT_EQ(fecha_utc(0), "1970-01-01");
    EXPECT_EQ(fecha_utc(1710545400LL * SEG_NS), "2024-03-15");
    // One nanosecond before the epoch belongs to the previous day, so the division into days must
    // round down; plain integer division would cut to zero and give 1970-01-01.
    EXPECT_EQ(fecha_utc(-1), "1969-12-31");
}

}  // namespace

// The robust bank, the evaluation and the reserve attempt over scripted trades.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/archivos.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "engine/lab.hpp"
#include "engine/registro.hpp"
#include "engine/tests/guion.hpp"

namespace {

using comun::Json;
using guion::DIA;
using guion::T2010;
using motor::Barra;
using motor::Clave;
using motor::Lab;
using motor::Simulada;

const Clave EURUSD{"forex", "EURUSD"}, GBPUSD{"forex", "GBPUSD"}, SAN{"accion", "SAN"};

// Keys in iteration order, so the comparisons below pin the field order of a row as well as its
// fields.
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> r;
    for (const auto& [k, v] : o.items()) r.push_back(k);
    return r;
}

// Each piece keeps its line break, so it compares directly with what motor::linea_registro
// returns. Text after the last break is not returned but fails the check at the end.
std::vector<std::string> lineas(const std::filesystem::path& ruta) {
    std::vector<std::string> r;
    const std::string texto = comun::leer_texto(ruta).value_or("");
    std::size_t desde = 0;
    for (std::size_t fin; (fin = texto.find('\n', desde)) != std::string::npos; desde = fin + 1)
        r.push_back(texto.substr(desde, fin - desde + 1));
    EXPECT_EQ(desde, texto.size()) << "the register ends with a line break";
    return r;
}

// Ten years of daily bars in EURUSD, GBPUSD and SAN; trades are scripted: three winners of
// 2 % and a loser of 1 % every ten bars, re-entries at random lose 1 %.
class Evaluar : public testing::Test {
protected:
    Evaluar() {
        guion::sin_minutos();
        motor::Mercados ms;
        ms.poner(EURUSD, guion::planas(3653));
        ms.poner(GBPUSD, guion::planas(3653));
        ms.poner(SAN, guion::planas(3653));
        lab_ = std::make_unique<Lab>(std::move(ms));
        // The process id keeps test processes that run side by side off each other's register.
        registro_ = std::filesystem::temp_directory_path() /
                    ("evaluar_test_" + std::to_string(comun::pid_actual()) + ".jsonl");
        std::filesystem::remove(registro_);
        motor::fijar_REGISTRO(registro_);
        // The lambdas capture this and read the members at call time, so a test can change
        // maximo_, paso_ciegas_ or azar_bruto_ after construction and the next walk follows.
        guion::simular = [this](const motor::Datos& D, const motor::Mascara&, const motor::Mascara&, Barra ini,
                                Barra fin) {
            // A walk that starts at or after the cut is taken for the blind run; an earlier start
            // gets the usual step of 10 bars.
            const bool ciega = D.ts[static_cast<std::size_t>(ini)] >= corte_;
            auto r = guion::cada(ini, fin, ciega ? paso_ciegas_ : 10, [](int k) { return k % 4 == 3 ? -0.01 : 0.02; });
            if (static_cast<int>(r.size()) > maximo_) r.resize(static_cast<std::size_t>(maximo_));
            return r;
        };
        guion::operar = [this](const motor::Datos&, Barra i, int) {
            return std::optional<motor::Resultado>({azar_bruto_, i + 1});
        };
        // Needs lab_, and must be set before the first walk: with corte_ still 0, any walk over
        // these tables would count as blind.
        corte_ = lab_->tiempos(c_, {EURUSD}).corte;
    }
    ~Evaluar() override { std::filesystem::remove(registro_); }

    // Declared first, so it is destroyed last: the scripted functions, which hold this, are
    // cleared after the laboratory is gone.
    guion::Instalados instalados_;
    std::unique_ptr<Lab> lab_;
    std::filesystem::path registro_;
    Json c_ = guion::estrategia("forex", "EURUSD");
    // State carried from one evaluation to the next: blind runs used per idea, and their total.
    Json est_ = {{"usos", Json::object()}, {"a_ciegas", 0}};
    std::int64_t corte_ = 0;
    // Cap on the trades of one walk; the default is too high to cut anything here.
    int maximo_ = 1 << 30;
    Barra paso_ciegas_ = 10;
    double azar_bruto_ = -0.01;
};

TEST_F(Evaluar, EstrategiaQueLoPasaTodo) {
    const auto [fila, juzgada] = lab_->evaluar(c_, est_);
    ASSERT_TRUE(juzgada);
    ASSERT_TRUE(fila.has_value());
    EXPECT_EQ(claves(*fila), (std::vector<std::string>{"c", "eleccion", "ciegas", "doble", "tramos", "mercado", "K",
                                                       "hora", "p", "robusto", "preseleccionada", "aprobada"}));
    EXPECT_EQ((*fila)["c"]["miembros"], 1);
    EXPECT_EQ((*fila)["tramos"], 4);
    EXPECT_TRUE((*fila)["mercado"].is_null());  // no buy-and-hold for forex
    // None of the 2000 random rounds reaches the real result, as each re-entry loses 1 %: (0 + 1)
    // / (2000 + 1).
    EXPECT_EQ((*fila)["p"], 1.0 / 2001);
    EXPECT_EQ((*fila)["preseleccionada"], true);
    // A row that passes everything is still only preselected here; approval is left to confirmar.
    EXPECT_EQ((*fila)["aprobada"], false);
    const Json& rob = (*fila)["robusto"];
    EXPECT_EQ(claves(rob), (std::vector<std::string>{"vecinos", "anos", "retraso", "costes_triples", "caida_95",
                                                     "prob_perder_ano", "mercados", "por_ano", "fallos"}));
    // The scripted walk ignores the signal masks and is not given the parameters, so neighbouring
    // strategies earn the same as the original.
    EXPECT_EQ(rob["vecinos"], 1.0);
    EXPECT_EQ(rob["anos"], 1.0);
    EXPECT_TRUE(rob["fallos"].empty());
    // The other usable forex market holds up with the same scripted trades.
    EXPECT_EQ(rob["mercados"], 1.0);
    EXPECT_EQ(claves(rob["por_ano"]).front(), "2010");
    EXPECT_EQ(est_, Json::parse(R"({"usos": {"EURUSD|1h|momento|1|fija": 1}, "a_ciegas": 1})"));
    EXPECT_EQ(lineas(registro_), std::vector<std::string>{motor::linea_registro(*fila)});
}

// The second value of the pair tells the two refusals apart: false when the members do not allow a
// run, true when the strategy ran and was rejected. In neither case is a blind run spent or a line
// written.
TEST_F(Evaluar, SinJuicioNiRegistro) {
    Json cesta = c_;
    cesta["cartera"] = true;  // two usable forex markets: too few for a basket
    EXPECT_EQ(lab_->evaluar(cesta, est_), std::make_pair(std::optional<Json>(), false));
    Json ausente = c_;
    ausente["sim"] = "USDJPY";
    EXPECT_EQ(lab_->evaluar(ausente, est_), std::make_pair(std::optional<Json>(), false));
    maximo_ = 29;  // a selection run of 29 trades
    EXPECT_EQ(lab_->evaluar(c_, est_), std::make_pair(std::optional<Json>(), true));
    EXPECT_EQ(est_, Json::parse(R"({"usos": {}, "a_ciegas": 0})"));
    EXPECT_FALSE(std::filesystem::exists(registro_));
}

TEST_F(Evaluar, TresUsosPorIdea) {
    azar_bruto_ = 0.5;  // the blind runs lose to chance: rows without "robusto"
    Json otra = c_;
    otra["p"] = {30};
    otra["stop"] = 3.0;  // same idea, other parameters
    for (int i = 0; i < 3; ++i) {
        // The middle round changes p and stop, yet it draws on the same allowance, because the
        // idea's key holds market, frame, family, side and exit but not those parameters.
        const auto [fila, juzgada] = lab_->evaluar(i == 1 ? otra : c_, est_);
        EXPECT_FALSE(fila.has_value());
        EXPECT_TRUE(juzgada);
    }
    const Json antes = est_;
    // The fourth try is turned away before the blind run: the state stays as it was and the
    // register keeps three lines.
    EXPECT_EQ(lab_->evaluar(otra, est_), std::make_pair(std::optional<Json>(), true));
    EXPECT_EQ(est_, antes);
    EXPECT_EQ(est_["a_ciegas"], 3);
    const auto filas = lineas(registro_);
    ASSERT_EQ(filas.size(), 3u);
    const Json ultima = Json::parse(filas.back());
    EXPECT_EQ(ultima["K"], 3);
    EXPECT_EQ(ultima["p"], 1.0);  // the early stop, well above the bar
    EXPECT_FALSE(ultima.contains("robusto"));
    EXPECT_EQ(ultima["preseleccionada"], false);
    // Another idea still has its three blind runs.
    Json corta = c_;
    // The side is part of the key, so this starts a count of its own.
    corta["lado"] = -1;
    lab_->evaluar(corta, est_);
    EXPECT_EQ(est_["usos"]["EURUSD|1h|momento|-1|fija"], 1);
}

TEST_F(Evaluar, CiegasQueNoPasanElFiltro) {
    // The tradable span runs from bar 210 to bar 3561 and its last 30 % is blind: about 1005 bars,
    // or 25 trades at one every 40. That is under the 30 checked below.
    paso_ciegas_ = 40;  // about 25 blind trades
    const auto [fila, juzgada] = lab_->evaluar(c_, est_);
    EXPECT_FALSE(fila.has_value());
    EXPECT_TRUE(juzgada);
    const Json escrita = Json::parse(lineas(registro_).at(0));
    // No "p" and no "robusto": the row stops at the filter, before the test against chance. It is
    // still written, since the blind data has been looked at.
    EXPECT_EQ(claves(escrita), (std::vector<std::string>{"c", "eleccion", "ciegas", "doble", "tramos", "mercado", "K",
                                                         "hora", "preseleccionada", "aprobada"}));
    EXPECT_LT(escrita["ciegas"]["ops"], 30);
}

TEST_F(Evaluar, AccionSeComparaConComprarYMantener) {
    Json c = guion::estrategia("accion", "SAN");
    const auto [fila, juzgada] = lab_->evaluar(c, est_);
    ASSERT_TRUE(fila.has_value());
    // The table closes between 100 and 106 throughout, so holding the share earns next to nothing
    // and the scripted trades get past it.
    EXPECT_TRUE((*fila)["mercado"].is_number());
    EXPECT_TRUE((*fila)["robusto"]["mercados"].is_null());  // no other share in the class
}

// ---- the robust bank on its own ----

TEST_F(Evaluar, RobustoFallaEnSuOrden) {
    // Every trade loses: every test fails, in the bank's order.
    guion::simular = [](const motor::Datos&, const motor::Mascara&, const motor::Mascara&, Barra ini, Barra fin) {
        return guion::cada(ini, fin, 10, [](int) { return -0.05; });
    };
    // robusto is called directly, with the run over the whole span before the reserve, so the
    // earlier filters of evaluar cannot stop this losing strategy first.
    const auto s = lab_->tiempos(c_, {EURUSD});
    const auto todas = lab_->correr(c_, {EURUSD}, s.t0, s.tr);
    const Json r = lab_->robusto(c_, {EURUSD}, todas, s.t0, s.corte, s.tr);
    EXPECT_EQ(r["fallos"], Json::parse(R"(["vecinos", "años", "retraso", "costes", "montecarlo", "capital", "mercados"])"));
    EXPECT_EQ(r["caida_95"], -100.0);  // far beyond -35 % (rounded to one decimal)
    EXPECT_EQ(r["prob_perder_ano"], 1.0);
    EXPECT_EQ(r["mercados"], 0.0);
    // "por_ano": each year's simple sum in percent.
    double suma = 0;
    // Net results, added without compounding and grouped by the year of entry.
    for (const auto& o : todas)
        if (motor::ano_utc(o.entrada) == 2012) suma += o.neto;
    EXPECT_EQ(r["por_ano"]["2012"], comun::redondear(suma * 100, 1));
}

TEST_F(Evaluar, RobustoDeUnaCesta) {
    // A basket: "mercados" is the share of its markets that ended positive.
    guion::simular = [this](const motor::Datos& D, const motor::Mascara&, const motor::Mascara&, Barra ini, Barra fin) {
        // Recognises the market by address. This works because the laboratory hands out the same
        // object for the same market and frame; with a copy, both markets would lose.
        const bool eur = &D == lab_->datos(EURUSD, "1h").get();
        return guion::cada(ini, fin, 30, [eur](int) { return eur ? 0.02 : -0.01; });
    };
    Json c = c_;
    c["cartera"] = true;
    // The members are passed by hand, since evaluar turns down a basket of two markets.
    const std::vector<Clave> mb = {EURUSD, GBPUSD};
    const auto s = lab_->tiempos(c, mb);
    const auto todas = lab_->correr(c, mb, s.t0, s.tr);
    const Json r = lab_->robusto(c, mb, todas, s.t0, s.corte, s.tr);
    // EURUSD ends positive and GBPUSD negative: 1 of 2.
    EXPECT_EQ(r["mercados"], 0.5);
}

// ---- the reserve attempt ----

class Confirmar : public Evaluar {
protected:
    // Runs after the base constructor and replaces its walk. The register moves to a second file,
    // so a test can check that the first one stays untouched.
    Confirmar() {
        reserva_ = lab_->tiempos(c_, {EURUSD});
        guion::simular = [this](const motor::Datos& D, const motor::Mascara&, const motor::Mascara&, Barra ini,
                                Barra fin) {
            // Walks that start before the reserve are not capped; those inside it keep at most
            // en_reserva_ trades.
            if (D.ts[static_cast<std::size_t>(ini)] < reserva_.tr) return guion::cada(ini, fin, 10, [](int) { return 0.02; });
            auto r = guion::cada(ini, fin, 10, [](int) { return 0.02; });
            if (static_cast<int>(r.size()) > en_reserva_) r.resize(static_cast<std::size_t>(en_reserva_));
            return r;
        };
        motor::fijar_REGISTRO(registro_.parent_path() / ("reserva_" + std::to_string(comun::pid_actual()) + ".jsonl"));
        std::filesystem::remove(motor::REGISTRO());
    }
    // Runs before the base destructor, which removes the first register file.
    ~Confirmar() override { std::filesystem::remove(motor::REGISTRO()); }

    motor::Segmentos reserva_;
    int en_reserva_ = 8;
};

TEST_F(Confirmar, OchoOperacionesEnNoventaYUnDias) {
    // 91 days + 1 ns is 0.2491 years: 30 x 0.2491 = 7.47, so 8 trades are needed.
    EXPECT_EQ(reserva_.tb - reserva_.tr, 91 * DIA + 1);
    Json c = c_;
    c["miembros"] = 1;
    const Json fila = {{"c", c}, {"ciegas", {{"ops", 40}}}};
    const Json r = lab_->confirmar(fila);
    EXPECT_EQ(claves(r), (std::vector<std::string>{"c", "ciegas", "confirmacion", "aprobada", "hora"}));
    EXPECT_EQ(r["c"], c);  // the row keeps its strategy as given
    const Json& conf = r["confirmacion"];
    EXPECT_EQ(claves(conf), (std::vector<std::string>{"reserva", "doble", "mercado", "p", "desde"}));
    EXPECT_EQ(conf["reserva"]["ops"], 8);
    // The reserve is tested with 20000 random rounds, against 2000 in the evaluation.
    EXPECT_EQ(conf["p"], 1.0 / 20001);
    EXPECT_EQ(conf["desde"], motor::fecha_utc(reserva_.tr));
    EXPECT_EQ(r["aprobada"], true);
    EXPECT_EQ(lineas(motor::REGISTRO()), std::vector<std::string>{motor::linea_registro(r)});
    EXPECT_FALSE(std::filesystem::exists(registro_));  // only the register it was pointed at

    // One trade fewer falls below 7.47. The failed attempt is registered too, hence two lines.
    en_reserva_ = 7;
    EXPECT_EQ(lab_->confirmar(fila)["aprobada"], false);
    EXPECT_EQ(lineas(motor::REGISTRO()).size(), 2u);
}

TEST_F(Confirmar, ReservaSinOperacionesYClavesEnSuSitio) {
    en_reserva_ = 0;
    const Json fila = {{"c", c_}, {"aprobada", false}, {"hora", "01/01/2020 00:00"}, {"ciegas", {{"ops", 40}}}};
    const Json r = lab_->confirmar(fila);
    // Keys the row already had keep their place and take the new value, as "hora" does;
    // "confirmacion" is new and goes to the end.
    EXPECT_EQ(claves(r), (std::vector<std::string>{"c", "aprobada", "hora", "ciegas", "confirmacion"}));
    EXPECT_NE(r["hora"], "01/01/2020 00:00");
    EXPECT_EQ(r["aprobada"], false);
    // With no trades there is nothing to compare with chance, so p takes its worst value.
    EXPECT_EQ(r["confirmacion"]["p"], 1.0);
    EXPECT_EQ(r["confirmacion"]["reserva"]["ops"], 0);
    EXPECT_THROW(lab_->confirmar(Json{{"ciegas", 1}}), comun::ErrorClave);
}

TEST_F(Confirmar, AccionQueNoBateAlMercado) {
    // A share that doubles over the reserve beats every scripted strategy: not confirmed, also
    // with a short-only strategy it is not compared.
    motor::Mercados ms;
    // Flat at 100 up to bar 3561, where the reserve starts, then 2 points more per bar: the last
    // bar, 3652, closes at 100 * (1 + 91 * 0.02) = 282.
    ms.poner(SAN, guion::velas(3653, T2010, DIA, [](std::int64_t i) { return i < 3561 ? 100.0 : 100.0 * (1 + (i - 3561) * 0.02); }));
    // A laboratory of its own still uses the scripted walk, because the functions are installed
    // engine-wide. Its table has the same dates as EURUSD's, so reserva_.tr marks its reserve too.
    Lab lab(std::move(ms));
    Json c = guion::estrategia("accion", "SAN");
    const Json r = lab.confirmar(Json{{"c", c}});
    EXPECT_TRUE(r["confirmacion"]["mercado"].is_number());
    EXPECT_EQ(r["aprobada"], false);
    // The scripted trades do not change with the side, so dropping the market comparison is what
    // turns the result into an approval.
    c["lado"] = -1;
    const Json corta = lab.confirmar(Json{{"c", c}});
    EXPECT_TRUE(corta["confirmacion"]["mercado"].is_null());
    EXPECT_EQ(corta["aprobada"], true);
}

}  // namespace

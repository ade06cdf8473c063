// Server clocks: daylight flags, week-open anchors, the finder by week opens, the conversion to
// UTC and the sentence that tells a clock.
#include "import/reloj.hpp"

#include <gtest/gtest.h>

#include "import/errores.hpp"
#include "relojes.hpp"

namespace {

using pasavelas::Apertura;
using pasavelas::Json;
using prueba::seg;

TEST(Verano, ReglasYCambioDeLondres) {
    // Europe changes at 01:00 UTC on the last Sundays of March and October. Each change is tested
    // one second before and on the instant itself: the new flag already holds at 01:00:00.
    const std::vector<std::int64_t> t = {seg(2024, 3, 31, 0, 59, 59), seg(2024, 3, 31, 1), seg(2024, 7, 1),
                                         seg(2024, 10, 27, 0, 59, 59), seg(2024, 10, 27, 1), seg(1960, 1, 15)};
    // Without daylight saving there is still one flag for each stamp, so callers can index the
    // result by position.
    EXPECT_EQ(pasavelas::_verano(t, "ninguno"), std::vector<int>(t.size(), 0));
    EXPECT_EQ(pasavelas::_verano(t, "europa"), (std::vector<int>{0, 1, 1, 1, 0, 0}));
    // New York: second Sunday of March 07:00 UTC to first Sunday of November 06:00 UTC.
    const std::vector<std::int64_t> ny = {seg(2024, 3, 10, 6, 59, 59), seg(2024, 3, 10, 7), seg(2024, 11, 3, 5, 59, 59),
                                          seg(2024, 11, 3, 6), seg(2024, 3, 20)};
    EXPECT_EQ(pasavelas::_verano(ny, "eeuu"), (std::vector<int>{0, 1, 1, 0, 1}));
    // Any other rule text is the US calendar.
    EXPECT_EQ(pasavelas::_verano(ny, "marte"), pasavelas::_verano(ny, "eeuu"));
    EXPECT_TRUE(pasavelas::_verano(std::vector<std::int64_t>{}, "europa").empty());
}

TEST(AnclaNy, SimbolosYClases) {
    struct Caso {
        const char* simbolo;
        const char* clase;
        std::optional<int> hora;
    };
    // Symbols are recognised in lower case and with a broker's suffix, as in "xauusd.m" or
    // "US30.cash". Under "forex" a name like AAPL still gets 17, while an index or commodity such
    // as GER40 or USOIL gets no anchor at all.
    const Caso casos[] = {
        {"EURUSD", "forex", 17}, {"XAGUSD", "materia", 18}, {"xauusd.m", "materia", 18}, {"US30.cash", "indice", 18},
        {"us500", "indice", 18}, {"GER40", "indice", std::nullopt},  {"BTCUSD", "cripto", std::nullopt},
        {"AAPL", "forex", 17},   {"USOIL", "materia", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.simbolo);
        EXPECT_EQ(pasavelas::ancla_ny(c.simbolo, c.clase), c.hora);
    }
}

TEST(Detectar, TresAnosDeForexSegunElReloj) {
    // 156 weeks run to the end of 2024, so the series crosses every clock change of three years.
    // Each week has 120 hourly bars, which leaves 48 to 50 hours between its last bar and the next
    // open, above the 36 that make an open.
    const std::int64_t domingo = seg(2022, 1, 2);  // a Sunday
    struct Caso {
        int w;
        const char* regla;
    };
    for (const Caso c : {Caso{2, "eeuu"}, Caso{2, "europa"}, Caso{2, "ninguno"}, Caso{-5, "eeuu"}, Caso{3, "europa"}}) {
        SCOPED_TRACE(std::string(c.regla) + " " + std::to_string(c.w));
        const auto t = prueba::semanas_forex(domingo, 156, c.w, c.regla);
        // The expected 1.0 means that every open fits the clock found, with exact equality and no
        // tolerance.
        EXPECT_EQ(pasavelas::detectar(t, 17), (Apertura{c.w, c.regla, 1.0}));
    }
    // The same opens read with the metals' anchor hit nothing under the right clock.
    const auto t = prueba::semanas_forex(domingo, 156, 2, "eeuu");
    // Reading a (2, "eeuu") server as (1, "eeuu") puts each open one hour later, at 18:00 in New
    // York. A wrong anchor can therefore still yield a clock, but not the true one.
    const auto r = pasavelas::detectar(t, 18);
    ASSERT_TRUE(r);
    EXPECT_NE(*r, (Apertura{2, "eeuu", 1.0}));
}

TEST(Detectar, ListonDeAperturasYHuecoDeTreintaYSeisHoras) {
    // Opens only from gaps: n gaps longer than 36 h among hourly steps.
    auto serie = [](int largos, int exactos) {
        std::vector<std::int64_t> t = {seg(2024, 1, 1)};
        for (int i = 0; i < largos + exactos; ++i) {
            t.push_back(t.back() + (i < largos ? pasavelas::HUECO_SEMANA + 1 : pasavelas::HUECO_SEMANA));
            t.push_back(t.back() + 3600);
        }
        return t;
    };
    // Twenty opens are the minimum. These gaps advance about 37 hours at a time and fall on
    // changing days and hours, yet a result comes back: the number of opens is what is tested
    // here, not how many fit.
    EXPECT_TRUE(pasavelas::detectar(serie(20, 0), 17));
    EXPECT_FALSE(pasavelas::detectar(serie(19, 0), 17));
    EXPECT_FALSE(pasavelas::detectar(serie(19, 5), 17));  // exactly 36 h is no open
    // With no stamps, or with just one, there is no gap to measure and so no open.
    EXPECT_FALSE(pasavelas::detectar({}, 17));
    EXPECT_FALSE(pasavelas::detectar(std::vector<std::int64_t>{seg(2024, 1, 1)}, 17));
}

TEST(Detectar, AciertosIgualesDejanElPrimerCandidato) {
    // Summer of both calendars only: (2, europa), (2, eeuu) and (3, ninguno) read every open
    // alike, and "europa" is tried first.
    const auto t = prueba::semanas_forex(seg(2024, 4, 7), 28, 3, "ninguno");
    EXPECT_EQ(pasavelas::detectar(t, 17), (Apertura{2, "europa", 1.0}));
}

TEST(AUtc, Tabla) {
    struct Caso {
        std::int64_t srv;
        int w;
        const char* regla;
        std::int64_t utc;
    };
    // The offset w is the winter one: at 12:00 on 1 July, (2, "eeuu") is three hours ahead and
    // gives 09:00 UTC. In spring the European server jumps from 02:59:59 to 04:00. In autumn 03:00
    // to 03:59 is ambiguous and is read as winter time, so 02:59:59 gives 23:59:59 UTC of the day
    // before and 03:00:00 gives 01:00 UTC.
    const Caso casos[] = {
        {seg(2024, 7, 1, 12), 2, "eeuu", seg(2024, 7, 1, 9)},
        {seg(2024, 7, 1, 12), 2, "ninguno", seg(2024, 7, 1, 10)},
        {seg(2024, 7, 1, 12), -5, "eeuu", seg(2024, 7, 1, 16)},
        {seg(2024, 1, 15, 12), -5, "eeuu", seg(2024, 1, 15, 17)},
        {seg(2024, 3, 31, 2), 2, "europa", seg(2024, 3, 31, 0)},
        {seg(2024, 3, 31, 4), 2, "europa", seg(2024, 3, 31, 1)},
        {seg(2024, 10, 27, 2, 59, 59), 2, "europa", seg(2024, 10, 26, 23, 59, 59)},
        {seg(2024, 10, 27, 3), 2, "europa", seg(2024, 10, 27, 1)},
        {seg(2024, 10, 27, 3, 59, 59), 2, "europa", seg(2024, 10, 27, 1, 59, 59)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.srv) + " " + c.regla);
        EXPECT_EQ(pasavelas::a_utc(std::vector<std::int64_t>{c.srv}, c.w, c.regla), std::vector<std::int64_t>{c.utc});
    }
    // The server runs through 03:00-03:59 twice that night: both passes land on 01:00-01:59 UTC.
    const std::vector<std::int64_t> noche = {seg(2024, 10, 27, 3), seg(2024, 10, 27, 3, 30), seg(2024, 10, 27, 3),
                                             seg(2024, 10, 27, 3, 30)};
    EXPECT_EQ(pasavelas::a_utc(noche, 2, "europa"),
              (std::vector<std::int64_t>{seg(2024, 10, 27, 1), seg(2024, 10, 27, 1, 30), seg(2024, 10, 27, 1),
                                         seg(2024, 10, 27, 1, 30)}));
    // Daily bars keep the server's date under any clock, also before 1970.
    for (const char* regla : {"europa", "eeuu", "ninguno"})
        for (int w : {-6, 0, 2, 14})
            EXPECT_EQ(pasavelas::a_utc(std::vector<std::int64_t>{seg(2024, 3, 15, 13, 30), seg(1969, 12, 31, 13)}, w,
                                       regla, true),
                      (std::vector<std::int64_t>{seg(2024, 3, 15), seg(1969, 12, 31)}));
    EXPECT_TRUE(pasavelas::a_utc(std::vector<std::int64_t>{}, 2, "europa").empty());
}

TEST(Describir, Tabla) {
    struct Caso {
        Json srv;
        const char* texto;
    };
    // Null and an empty object both mean that no clock is known. Without "auto", or with it false,
    // the clock counts as chosen by hand even if "metodo" is present; with "auto" true and no
    // "metodo", the week open is assumed.
    const Caso casos[] = {
        {Json(), "sin averiguar"},
        {Json::object(), "sin averiguar"},
        {Json::parse(R"({"desfase": 0, "regla": "ninguno"})"), "GMT+0 en invierno, sin cambio de hora (elegido a mano)"},
        {Json::parse(R"({"desfase": 2, "regla": "eeuu", "auto": true, "metodo": "referencia"})"),
         "GMT+2 en invierno, con horario de verano de EE. UU. (averiguado comparando con Binance)"},
        {Json::parse(R"({"desfase": -5, "regla": "eeuu", "auto": true, "metodo": "apertura"})"),
         "GMT-5 en invierno, con horario de verano de EE. UU. (averiguado con la apertura de la semana: compruébalo)"},
        {Json::parse(R"({"desfase": 1, "regla": "europa", "auto": true})"),
         "GMT+1 en invierno, con horario de verano europeo (averiguado con la apertura de la semana: compruébalo)"},
        {Json::parse(R"({"desfase": 3, "regla": "europa", "auto": false, "metodo": "referencia"})"),
         "GMT+3 en invierno, con horario de verano europeo (elegido a mano)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.srv.dump());
        EXPECT_EQ(pasavelas::describir(c.srv), c.texto);
    }
    // Once the object has content both keys are required, and the offset must be an integer,
    // neither 2.5 nor the text "2". An unknown rule is an error here, whereas _verano reads it as
    // the US calendar.
    for (const char* malo : {R"({"regla": "eeuu"})", R"({"desfase": 2})", R"({"desfase": 2, "regla": "asia"})",
                             R"({"desfase": 2.5, "regla": "eeuu"})", R"({"desfase": "2", "regla": "eeuu"})"}) {
        SCOPED_TRACE(malo);
        EXPECT_THROW(pasavelas::describir(Json::parse(malo)), pasavelas::ErrorPasavelas);
    }
}

}  // namespace

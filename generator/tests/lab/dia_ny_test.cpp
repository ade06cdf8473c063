#include "generator/lab/dia_ny.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "testing/velas.hpp"

namespace {

constexpr std::int64_t S = 1000000000LL;

// Seconds since the epoch of a UTC date and time.
std::int64_t utc(int ano, unsigned mes, unsigned dia, int hora, int minuto = 0) {
    // days_from_civil (Howard Hinnant's algorithm), so the test needs no time zone of its own.
    const int y = ano - (mes <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (mes + (mes > 2 ? -3 : 9)) + 2) / 5 + dia - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t dias = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return (dias * 86400 + hora * 3600 + minuto * 60) * S;
}

struct Caso {
    const char* nombre;
    std::int64_t barra_ns;
    std::int64_t dia_ns;  // 00:00 New-York time of the bar's New-York date
};

const Caso CASOS[] = {
    {"04:59 UTC in January is the previous New-York day", utc(2024, 1, 15, 4, 59), utc(2024, 1, 14, 5)},
    {"05:00 UTC in January starts its own day", utc(2024, 1, 15, 5), utc(2024, 1, 15, 5)},
    {"summer time: the day changes at 04:00 UTC", utc(2024, 3, 15, 3), utc(2024, 3, 14, 4)},
    {"summer time: 04:00 UTC is the new day", utc(2024, 3, 15, 4), utc(2024, 3, 15, 4)},
    {"daily candle at 00:00 UTC is the previous New-York date", utc(2024, 7, 2, 0), utc(2024, 7, 1, 4)},
    {"day of the spring change lasts 23 hours", utc(2024, 3, 10, 12), utc(2024, 3, 10, 5)},
    {"the day after the spring change", utc(2024, 3, 11, 3, 59), utc(2024, 3, 10, 5)},
    {"day of the autumn change starts in summer time", utc(2024, 11, 3, 20), utc(2024, 11, 3, 4)},
    {"the day after the autumn change starts in winter time", utc(2024, 11, 4, 5), utc(2024, 11, 4, 5)},
    {"before 1970", utc(1969, 12, 31, 23), utc(1969, 12, 31, 5)},
};

std::vector<std::int64_t> dias_de_casos() {
    // One data object per case: bars need not be in order across cases.
    std::vector<std::int64_t> r;
    for (const auto& caso : CASOS) r.push_back(generador::calcular_dias_ny(std::vector{caso.barra_ns})[0]);
    return r;
}

// Sets TZ for the test's span and puts the old value back.
class ConZona {
public:
    explicit ConZona(const char* zona) {
        if (const char* antes = std::getenv("TZ")) antes_ = antes;
        ::setenv("TZ", zona, 1);
        ::tzset();
    }
    ~ConZona() {
        if (antes_)
            ::setenv("TZ", antes_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> antes_;
};

TEST(DiaNuevaYork, Casos) {
    const auto dias = dias_de_casos();
    for (std::size_t k = 0; k < std::size(CASOS); ++k) {
        SCOPED_TRACE(CASOS[k].nombre);
        EXPECT_EQ(dias[k], CASOS[k].dia_ns);
    }
}

TEST(DiaNuevaYork, IgualConCualquierZonaDelProceso) {
    const auto referencia = dias_de_casos();
    for (const char* zona : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
        SCOPED_TRACE(zona);
        ConZona con(zona);
        EXPECT_EQ(dias_de_casos(), referencia);
        // The process's own zone did change: local midnight is not New York's.
        std::time_t t = 0;
        std::tm local{};
        ::localtime_r(&t, &local);
        if (std::string(zona) == "Asia/Tokyo") {
            EXPECT_EQ(local.tm_hour, 9);
        }
    }
}

TEST(DiaNuevaYork, FinDeSesionYCacheEnElObjeto) {
    // Hourly bars from Friday 2024-01-12 20:00 UTC; no bars over the weekend; the data end
    // inside Monday's New-York day.
    motor::Velas v;
    const std::vector<std::int64_t> tiempos = {
        utc(2024, 1, 12, 20), utc(2024, 1, 12, 21), utc(2024, 1, 13, 4),  // Friday in New York
        utc(2024, 1, 14, 23),                                              // Sunday alone
        utc(2024, 1, 15, 5), utc(2024, 1, 15, 14)};                        // Monday, unfinished
    for (auto t : tiempos) {
        v.t_ns.push_back(t);
        v.open.push_back(1), v.high.push_back(1), v.low.push_back(1), v.close.push_back(1);
    }
    v.tiene_volumen = false;
    const auto D = prueba::datos(v);
    const auto& dias = generador::dias_ny(*D);
    EXPECT_EQ(dias, (std::vector<std::int64_t>{utc(2024, 1, 12, 5), utc(2024, 1, 12, 5), utc(2024, 1, 12, 5),
                                               utc(2024, 1, 14, 5), utc(2024, 1, 15, 5), utc(2024, 1, 15, 5)}));
    EXPECT_EQ(generador::fin_sesion(*D), (std::vector<std::int64_t>{2, 2, 2, 3, 5, 5}));
    // Kept on the object: the same array for every later caller.
    EXPECT_EQ(&generador::dias_ny(*D), &dias);
    EXPECT_EQ(&generador::fin_sesion(*D), &generador::fin_sesion(*D));
}

TEST(DiaNuevaYork, VelasDiariasSonDiasPropios) {
    const auto D = prueba::datos(prueba::paseo(10, 3, false, prueba::ENERO_2024_NS, 24 * prueba::HORA_NS));
    const auto& fin = generador::fin_sesion(*D);
    for (std::int64_t i = 0; i < D->n; ++i) EXPECT_EQ(fin[i], i);
    EXPECT_EQ(generador::dias_ny(*D)[0], utc(2023, 12, 31, 5));
}

}  // namespace

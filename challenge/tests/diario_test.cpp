/*
 * Checks how diario turns trades into a daily series. The result holds each weekday of the
 * requested range, zero when nothing closed, plus any other day on which a trade closed, even at a
 * weekend or outside the range. The cases give expected dates and values in order, using March
 * 2024 for its known weekdays.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "challenge/diario.hpp"

using fondeo::DIA_NS;
using fondeo::Operacion;

namespace {

// 00:00 UTC of a date in March 2024 (the 11th is a Monday), plus seconds.
std::int64_t marzo(int dia, std::int64_t segundos = 0) {
    using namespace std::chrono;
    auto d = sys_days{year{2024} / March / dia}.time_since_epoch().count();
    return d * DIA_NS + segundos * 1'000'000'000;
}

// The entry is put one day before the exit, so the expected dates also show that a result is
// booked on the day of the exit.
Operacion cierre(std::int64_t salida_ns, double neto) { return {salida_ns - DIA_NS, salida_ns, neto}; }

TEST(Diario, DiasDeLaSerie) {
    struct Caso {
        const char* nombre;
        std::vector<Operacion> ops;
        std::int64_t desde, hasta;
        std::vector<std::pair<std::string, double>> esperado;
    };
    const Caso casos[] = {
        {"miércoles en semana", {cierre(marzo(13, 3600), 0.01)}, marzo(11), marzo(15, 80000),
         {{"2024-03-11", 0}, {"2024-03-12", 0}, {"2024-03-13", 0.01}, {"2024-03-14", 0}, {"2024-03-15", 0}}},
        {"mismo día de 00:00:00 a 23:59:59, el siguiente aparte",
         {cierre(marzo(12), 0.5), cierre(marzo(12, 86399), 0.25), cierre(marzo(13), 1.0)}, marzo(12), marzo(13),
         {{"2024-03-12", 0.75}, {"2024-03-13", 1.0}}},
        {"sábado operado entre viernes y lunes", {cierre(marzo(16, 100), -0.02)}, marzo(15), marzo(18),
         {{"2024-03-15", 0}, {"2024-03-16", -0.02}, {"2024-03-18", 0}}},
        {"cierre antes del inicio", {cierre(marzo(4), 0.03)}, marzo(13), marzo(14),
         {{"2024-03-04", 0.03}, {"2024-03-13", 0}, {"2024-03-14", 0}}},
        {"domingo a domingo y un martes", {cierre(marzo(19, 50), 0.01)}, marzo(17, 10), marzo(17, 20),
         {{"2024-03-19", 0.01}}},
        {"pérdida y ganancia iguales", {cierre(marzo(14, 1), 0.02), cierre(marzo(14, 2), -0.02)}, marzo(14),
         marzo(14), {{"2024-03-14", 0.0}}},
        {"antes de 1970", {cierre(-1, 0.01)}, -1, -1, {{"1969-12-31", 0.01}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto s = fondeo::diario(c.ops, c.desde, c.hasta);
        ASSERT_TRUE(s.has_value());
        ASSERT_EQ(s->size(), c.esperado.size());
        for (std::size_t i = 0; i < s->size(); ++i) {
            EXPECT_EQ(fondeo::fecha_texto(s->dias_ns[i]), c.esperado[i].first);
            // Every day must be stored as its UTC midnight. One nanosecond before 1970 belongs to
            // 1969-12-31, which needs division rounding down; truncation would give 1970-01-01.
            EXPECT_EQ(s->dias_ns[i] % DIA_NS, 0);
            EXPECT_DOUBLE_EQ(s->valores[i], c.esperado[i].second);
        }
    }
}

TEST(Diario, SinOperacionesNoHaySerie) {
    // Without trades there is no series at all, not five weekdays of zeros.
    EXPECT_FALSE(fondeo::diario({}, marzo(11), marzo(15)).has_value());
}

TEST(Diario, OrdenDeLasOperacionesNoImporta) {
    std::vector<Operacion> ops = {cierre(marzo(20), 0.1), cierre(marzo(12), 0.2), cierre(marzo(20, 5), 0.3)};
    auto s = fondeo::diario(ops, marzo(11), marzo(22));
    ASSERT_TRUE(s);
    // From the 11th to the 22nd there are ten weekdays; skipping the weekend puts the 12th at
    // index 1 and the 20th at index 7.
    EXPECT_EQ(s->size(), 10u);
    EXPECT_TRUE(std::is_sorted(s->dias_ns.begin(), s->dias_ns.end()));
    EXPECT_DOUBLE_EQ(s->valores[1], 0.2);
    EXPECT_DOUBLE_EQ(s->valores[7], 0.1 + 0.3);
}

}  // namespace

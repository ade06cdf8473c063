/*
 * Checks how date texts become seconds and how local clock times become UTC. A LectorFechas turns
 * text into wall-clock seconds plus nanoseconds, an optional offset and an ambiguity flag, and it
 * remembers the layout it last met, so some tests share one reader and others take a new one for
 * each text. ZonaHoraria then maps local seconds to UTC, or to no value when the local time is
 * skipped or repeated. The helper s builds the expected seconds for both halves.
 */
#include "import/fechas.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <string>

#include "import/errores.hpp"

namespace {

using importar::LectorFechas;

// Wall-clock seconds of a calendar date and time, as if UTC.
std::int64_t s(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int se = 0) {
    using namespace date;
    // Days before 1970 count as negative, so 1969-12-31 gives -86400. For 1970-01-02 at 01:00 the
    // sum is 86400 + 3600 = 90000.
    return (sys_days(year{y} / month{m} / day{d}).time_since_epoch().count()) * 86400LL + h * 3600 + mi * 60 + se;
}

TEST(Fechas, FormasLeidas) {
    struct Caso {
        const char* texto;
        // Matters only when both numbers could be a month: "05/01/2024" is 5 January with it and 1
        // May without, while "01-31-2024" is 31 January even with it set.
        bool dia_primero;
        // Rounded down, with nanos added on top: half a second before 1970 is -1 and 500000000,
        // not 0 and a negative fraction.
        std::int64_t segundos;
        std::int32_t nanos;
        // Empty when the text names no offset, which differs from the 0 given by "Z" or "UTC". The
        // offset is reported, not applied: "15:30:00+01:00" keeps 15:30 in segundos with 3600
        // beside it, and "-0530" is -(5 * 3600 + 30 * 60) = -19800.
        std::optional<std::int32_t> desfase;
    };
    const Caso casos[] = {
        {"2024-01-31", false, s(2024, 1, 31), 0, {}},
        {"2024-01-31 15:30", false, s(2024, 1, 31, 15, 30), 0, {}},
        {"2024-01-31T15:30:00.5", false, s(2024, 1, 31, 15, 30), 500000000, {}},
        {"2024-01-31T15:30:00.123456789Z", false, s(2024, 1, 31, 15, 30), 123456789, 0},
        {"2024-01-31 15:30:00+01:00", false, s(2024, 1, 31, 15, 30), 0, 3600},
        {"2024-01-31 15:30:00 -0530", false, s(2024, 1, 31, 15, 30), 0, -19800},
        {"2024-01-31 15:30 UTC", false, s(2024, 1, 31, 15, 30), 0, 0},
        {"2024.01.31 15:30", false, s(2024, 1, 31, 15, 30), 0, {}},
        {"2024.01.31 15:30:07", false, s(2024, 1, 31, 15, 30, 7), 0, {}},
        {"2024/1/5 9:05", false, s(2024, 1, 5, 9, 5), 0, {}},
        {"  2024-01-31  ", false, s(2024, 1, 31), 0, {}},
        {"31/01/2024 15:30", false, s(2024, 1, 31, 15, 30), 0, {}},  // 31 can only be the day
        {"05/01/2024", true, s(2024, 1, 5), 0, {}},
        {"05/01/2024", false, s(2024, 5, 1), 0, {}},
        {"05.01.2024 10:00", true, s(2024, 1, 5, 10), 0, {}},
        {"01-31-2024", true, s(2024, 1, 31), 0, {}},
        {"20240131", false, s(2024, 1, 31), 0, {}},
        {"20240131 153000", false, s(2024, 1, 31, 15, 30), 0, {}},
        {"1969-12-31 23:59:59.5", false, -1, 500000000, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        // A new reader for each case, so no layout learned from an earlier text takes part.
        LectorFechas lector;
        const auto f = lector.leer(c.texto, c.dia_primero);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->segundos, c.segundos);
        EXPECT_EQ(f->nanos, c.nanos);
        EXPECT_EQ(f->con_desfase, c.desfase.has_value());
        if (c.desfase) {
            EXPECT_EQ(f->desfase, *c.desfase);
        }
    }
}

TEST(Fechas, TextosQueNoSonFechas) {
    // Refused are days that do not exist (29 February 2023), hour 24, an hour without minutes,
    // two-digit years, mixed separators, a dot without decimals, offsets of 25 hours, years out of
    // range and plain timestamps.
    for (const char* texto : {"", "1704153600", "2024-13-01", "2024-02-30", "2023-02-29", "31/31/2024", "2024-01-31 24:00",
                              "2024-01-31 15:60", "2024-01-31 15", "2024-01-31T", "2024-01-31 15:30 x", "2024-01-31 15:30+1",
                              "24-01-31", "31/01/24", "2024-01/31", "hoy", "2024-01-31 15:30:00.", "2024-01-31 15:30+25:00",
                              "3000-01-01", "0000-01-01", "nan"}) {
        SCOPED_TRACE(texto);
        LectorFechas lector;
        EXPECT_FALSE(lector.leer(texto, false));
    }
}

TEST(Fechas, LaFormaAprendidaLeeIgualQueLaGeneral) {
    // After the first text, texts of the same layout are read by position: the same results,
    // invalid values refused alike, other layouts still read.
    const char* textos[] = {"2024.01.31 15:30", "2024.02.29 00:00", "2023.02.29 00:00", "2024.12.31 23:59",
                            "2024.01.31 15:70", "2024-01-31 15:30", "2024.1.31 15:30",  "2024.01.31 15:30:59"};
    for (bool dia_primero : {false, true}) {
        // Kept through all the texts, while nuevo starts afresh for each one. Any difference
        // between their results comes from what the first reader has learned.
        LectorFechas aprendiendo;
        for (const char* t : textos) {
            SCOPED_TRACE(t);
            LectorFechas nuevo;
            const auto a = aprendiendo.leer(t, dia_primero), b = nuevo.leer(t, dia_primero);
            // Both must agree on refusing too; this also guarantees that b has a value when a is
            // read below.
            ASSERT_EQ(a.has_value(), b.has_value());
            if (a) {
                EXPECT_EQ(a->segundos, b->segundos);
            }
        }
    }
    LectorFechas lector;
    ASSERT_TRUE(lector.leer("05/01/2024 10:00", true));
    EXPECT_EQ(lector.leer("13/01/2024 10:00", true)->segundos, s(2024, 1, 13, 10));
    EXPECT_EQ(lector.leer("01/13/2024 10:00", true)->segundos, s(2024, 1, 13, 10));  // swapped by its values
    // The flag is obeyed on every call, even after the layout is learned: the same text is 2 March
    // here and 3 February on the next line.
    EXPECT_EQ(lector.leer("02/03/2024 10:00", true)->segundos, s(2024, 3, 2, 10));
    EXPECT_EQ(lector.leer("02/03/2024 10:00", false)->segundos, s(2024, 2, 3, 10));
    // Only dates whose day and month could swap are ambiguous.
    EXPECT_TRUE(lector.leer("02/03/2024 10:00", false)->ambigua);
    // Swapping 03/03 gives the same date, 13 cannot be a month, and a leading year fixes the
    // order, so none of these is in doubt.
    EXPECT_FALSE(lector.leer("03/03/2024 10:00", false)->ambigua);
    EXPECT_FALSE(lector.leer("13/01/2024 10:00", false)->ambigua);
    EXPECT_FALSE(lector.leer("2024/02/03 10:00", false)->ambigua);
}

TEST(Fechas, PatronesDeUnixYDeDiaPrimero) {
    // From 9 to 13 digits are accepted, with optional decimals; 8 and 14 digits are refused below.
    for (const char* t : {"123456789", "1704153600", "1704153600000", "1704153600.5", "1704153600000.25"})
        EXPECT_TRUE(importar::es_unix(t)) << t;
    // The whole text must match, so a sign, a trailing blank, an exponent or a bare dot rules it
    // out.
    for (const char* t : {"12345678", "12345678901234", "1704153600.", ".5", "-1704153600", "1704153600 ", "", "17041536e3"})
        EXPECT_FALSE(importar::es_unix(t)) << t;
    // Only the shape at the start counts: one or two digits, a separator, one or two digits, a
    // separator and four digits. What follows is ignored, as in "01/13/20245", "/" and "." may be
    // mixed, and values are not checked.
    for (const char* t : {"1/2/2024", "31.01.2024 10:00", "01/13/20245", "1.2/2024"})
        EXPECT_TRUE(importar::parece_dia_primero(t)) << t;
    for (const char* t : {"2024/01/31", "123/1/2024", "1/2/24", "1-2-2024", " 1/2/2024", "1/2/202"})
        EXPECT_FALSE(importar::parece_dia_primero(t)) << t;
}

TEST(Zona, MadridSaltaYRepiteHoras) {
    importar::ZonaHoraria madrid("Europe/Madrid");
    // Madrid is one hour ahead of UTC in winter and two in summer, so noon becomes 11:00 here and
    // 10:00 in July.
    EXPECT_EQ(madrid.a_utc(s(2024, 1, 15, 12)), s(2024, 1, 15, 11));
    EXPECT_EQ(madrid.a_utc(s(2024, 7, 15, 12)), s(2024, 7, 15, 10));
    EXPECT_EQ(madrid.a_utc(s(2024, 3, 31, 1, 59)), s(2024, 3, 31, 0, 59));
    // On this night clocks jump from 02:00 to 03:00, so 02:00 to 02:59 never happen and have no
    // UTC time.
    EXPECT_FALSE(madrid.a_utc(s(2024, 3, 31, 2, 0)));
    EXPECT_FALSE(madrid.a_utc(s(2024, 3, 31, 2, 30)));
    EXPECT_EQ(madrid.a_utc(s(2024, 3, 31, 3, 0)), s(2024, 3, 31, 1, 0));
    EXPECT_EQ(madrid.a_utc(s(2024, 10, 27, 1, 59)), s(2024, 10, 26, 23, 59));
    // Clocks go back from 03:00 to 02:00, so 02:00 to 02:59 happen twice; no value is returned
    // rather than one of the two.
    EXPECT_FALSE(madrid.a_utc(s(2024, 10, 27, 2, 0)));
    EXPECT_FALSE(madrid.a_utc(s(2024, 10, 27, 2, 59)));
    EXPECT_EQ(madrid.a_utc(s(2024, 10, 27, 3, 0)), s(2024, 10, 27, 2, 0));
    importar::ZonaHoraria utc("UTC");
    EXPECT_EQ(utc.a_utc(s(2024, 3, 31, 2, 30)), s(2024, 3, 31, 2, 30));
}

TEST(Zona, LosDesfasesGuardadosDanLoMismoQueLaBaseDeZonas) {
    // Minute by minute over the changes and hour by hour over years, against the library.
    for (const char* nombre : {"Europe/Madrid", "America/New_York", "Australia/Lord_Howe", "Pacific/Apia"}) {
        SCOPED_TRACE(nombre);
        const auto* tz = date::locate_zone(nombre);
        importar::ZonaHoraria zona(nombre);
        // An ASSERT in this lambda leaves only the lambda, so the loops go on and each wrong time
        // is reported.
        auto comprobar = [&](std::int64_t local) {
            const auto info = tz->get_info(date::local_seconds(std::chrono::seconds(local)));
            const auto r = zona.a_utc(local);
            // The library tells skipped from repeated times; a_utc must refuse both alike.
            if (info.result != date::local_info::unique) {
                ASSERT_FALSE(r) << local;
            } else {
                ASSERT_TRUE(r) << local;
                ASSERT_EQ(*r, local - info.first.offset.count()) << local;
            }
        };
        for (std::int64_t t = s(2009, 1, 1); t < s(2026, 1, 1); t += 3600) comprobar(t);
        // Covers the March change in Madrid and the April one in Lord Howe, where the clock moves
        // by only half an hour and hourly steps could miss an edge.
        for (std::int64_t t = s(2011, 3, 20); t < s(2011, 4, 10); t += 60) comprobar(t);
        for (std::int64_t t = s(2011, 12, 25); t < s(2012, 1, 5); t += 60) comprobar(t);  // Apia skips a day
        for (std::int64_t t = s(2024, 10, 1); t < s(2024, 11, 10); t += 60) comprobar(t);
    }
}

TEST(Zona, SoloNombresDeLaBaseDeZonas) {
    // Paths are refused even when they begin with a real region, and so are an empty name and one
    // in the wrong case.
    for (const char* nombre : {"../../etc/passwd", "/dev/stdin", "file:x", "Europe/../../etc/passwd", "Nada/Zona", "",
                               "europe/madrid"}) {
        SCOPED_TRACE(nombre);
        try {
            importar::ZonaHoraria zona(nombre);
            // Reached only if the constructor accepted the name; the test then ends.
            FAIL() << "aceptada";
        } catch (const importar::ErrorImportar& e) {
            // The message repeats the name exactly as given, even when it is empty.
            EXPECT_EQ(std::string(e.what()), "Zona horaria desconocida: «" + std::string(nombre) + "».");
        }
    }
    EXPECT_NO_THROW(importar::ZonaHoraria("Etc/UTC"));
    EXPECT_NO_THROW(importar::ZonaHoraria("America/New_York"));
}

}  // namespace

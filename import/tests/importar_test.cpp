/*
 * Runs importar::importar on price tables built in memory and checks both the reply and the candle
 * file left on disk. The usual path is that a lambda writes one row, subida joins header and rows,
 * importar gets the text with a class, symbol, candle size and sometimes a zone, and leer reads
 * the result back. Failures come in two forms, a Respuesta with ok false and a thrown
 * ErrorImportar, and both have tests that the folders stay empty. An hourly import needs at least
 * 400 candles, so many tables hold exactly that number and one row lost by mistake makes them
 * fail.
 */
#include "import/importar.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "carpeta.hpp"
#include "engine/mercados.hpp"
#include "engine/velas.hpp"
#include "import/errores.hpp"
#include "import/mensajes.hpp"

namespace {

namespace fs = std::filesystem;

namespace mensajes = importar::mensajes;
using importar::Respuesta;

constexpr std::int64_t ENERO_2 = 1704153600;  // 2024-01-02 00:00 UTC

// The time point has whole-second precision, so %S prints two digits and no fraction. The text is
// UTC wall time whatever zone the machine is set to.
std::string texto_de(std::int64_t t, const char* formato) {
    return date::format(formato, date::sys_seconds(std::chrono::seconds(t)));
}

// A header and n rows; fila(i) writes row i.
std::string subida(const std::string& cabecera, int n, const std::function<std::string(int)>& fila) {
    std::string r = cabecera + "\n";
    for (int i = 0; i < n; ++i) r += fila(i) + "\n";
    return r;
}

// Prices cycle every 7 rows and keep low < open < close < high: row 0 gives 100,102,99,101 and row
// 5 gives 105,107,104,106. Neighbouring rows differ, which lets a test tell which of two rows a
// candle came from.
std::string precios(int i, char sep = ',') {
    const std::string s(1, sep);
    return std::to_string(100 + i % 7) + s + std::to_string(102 + i % 7) + s + std::to_string(99 + i % 7) + s +
           std::to_string(101 + i % 7);
}

// Hourly rows with ISO dates: "date,open,high,low,close".
std::string horas_iso(int n, std::int64_t inicio = ENERO_2) {
    return subida("date,open,high,low,close", n,
                  [&](int i) { return texto_de(inicio + 3600LL * i, "%Y-%m-%d %H:%M") + "," + precios(i); });
}

// Returns line n, counted from 0, without its newline. The text must hold at least n newlines:
// past the last one, find gives npos, adding 1 wraps to 0, and the search silently starts again at
// the first line.
std::string linea_n(const std::string& s, std::size_t n) {
    std::size_t inicio = 0;
    for (; n > 0; --n) inicio = s.find('\n', inicio) + 1;
    return s.substr(inicio, s.find('\n', inicio) - inicio);
}

// Counts newlines, not rows, so a last candle without its newline would be missed. Comparing the
// result with the number of candles therefore also checks that the file ends in a newline.
std::size_t lineas(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

class Importar : public prueba::Carpetas {
protected:
    // Counts every entry in both candle folders, whatever its name, so a temporary file left in
    // either would show up too. Both folders must exist, because directory_iterator throws on a
    // missing one.
    std::size_t archivos() const {
        std::size_t n = 0;
        for (const auto& c : {rutas::MERCADOS(), rutas::MINUTOS()}) n += std::distance(fs::directory_iterator(c), {});
        return n;
    }
    std::string forex_h1() const { return leer(rutas::MERCADOS() / "forex_EURUSD.csv"); }
};

// Date and time sit in separate columns here and have to be joined. The symbol is cleaned as well:
// "eur/usd" becomes EURUSD in the reply and in the file name.
TEST_F(Importar, ExportacionDeMetaTraderConTabuladores) {
    auto texto = [](int filas) {
        return subida("<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>", filas, [](int i) {
            const std::int64_t t = ENERO_2 + 3600LL * i;
            return texto_de(t, "%Y.%m.%d") + "\t" + texto_de(t, "%H:%M:%S") + "\t1.10450\t1.10470\t1.10430\t1.10460\t" +
                   std::to_string(500 + i) + "\t0";
        });
    };
    // 400 hourly rows end 399 hours after the start, which is 16 days and 15 hours, so the last
    // candle falls on 18 January.
    EXPECT_EQ(importar::importar(texto(400), "forex", "eur/usd", "1h", "UTC"),
              (Respuesta{true, "EURUSD importado: 400 velas de 1h del 2024-01-02 al 2024-01-18."}));
    const std::string archivo = forex_h1();
    EXPECT_EQ(lineas(archivo), 400u);
    // Trailing zeros go, 1.10450 becoming 1.1045, and the volume is the 500 of TICKVOL, not the 0
    // of VOL.
    EXPECT_TRUE(archivo.starts_with("1704153600,1.1045,1.1047,1.1043,1.1046,500\n"));
    EXPECT_EQ(archivo.find('\r'), std::string::npos);
    EXPECT_EQ(archivos(), 1u);  // no temporary file left
    // The engine reads the file back; it loads a market from 401 candles on.
    ASSERT_TRUE(importar::importar(texto(401), "forex", "eur/usd", "1h", "UTC").ok);
    const auto ms = motor::mercados("forex");
    ASSERT_TRUE(ms.contiene({"forex", "EURUSD"}));
    EXPECT_EQ(ms.en({"forex", "EURUSD"})->filas(), 401u);
    EXPECT_EQ(ms.en({"forex", "EURUSD"})->volume.front(), 500.0);
}

TEST_F(Importar, RechazosSinEscribirNada) {
    const std::string bueno = horas_iso(400);
    // The first `malas` rows get a word in place of a date. With 84 of 400 the share is 21 %, just
    // over the 20 % that is still accepted. The 316 rows left would also be too few candles, so
    // the expected reply shows that the date check comes before the count.
    auto ilegibles = [](int malas) {
        return subida("time,o,h,l,c", 400, [malas](int i) {
            return (i < malas ? std::string("ayer") : texto_de(ENERO_2 + 3600LL * i, "%Y-%m-%d %H:%M")) + "," + precios(i);
        });
    };
    struct Caso {
        const char* nombre;
        std::string texto, clase, simbolo, velas;
        std::string respuesta;
    };
    const Caso casos[] = {
        {"clase en mayúsculas", bueno, "Forex", "EURUSD", "1h", std::string(mensajes::CLASE_NO_VALIDA)},
        {"símbolo sin caracteres válidos", bueno, "forex", "%%%", "1h", std::string(mensajes::FALTA_SIMBOLO)},
        {"tamaño de vela", bueno, "forex", "EURUSD", "4h", std::string(mensajes::VELAS_NO_VALIDAS)},
        {"sin cierre", subida("date,open,high,low", 400, [](int) { return std::string("2024-01-02,100,102,99"); }),
         "forex", "EURUSD", "1h", std::string(mensajes::FALTAN_PRECIOS)},
        {"sin cabecera", bueno.substr(bueno.find('\n') + 1), "forex", "EURUSD", "1h", std::string(mensajes::FALTAN_PRECIOS)},
        {"sin fecha", subida("dia,open,high,low,close", 400, [](int i) { return "2024-01-02," + precios(i); }), "forex",
         "EURUSD", "1h", std::string(mensajes::SIN_FECHA)},
        {"21 % de fechas ilegibles", ilegibles(84), "forex", "EURUSD", "1h", std::string(mensajes::FECHAS_ILEGIBLES)},
        {"399 velas de hora", horas_iso(399), "forex", "EURUSD", "1h", mensajes::pocas_velas(400, 399)},
        {"1999 velas de minuto",
         subida("date,open,high,low,close", 1999,
                [](int i) { return texto_de(ENERO_2 + 60LL * i, "%Y-%m-%d %H:%M") + "," + precios(i); }),
         "forex", "EURUSD", "1m", mensajes::pocas_velas(2000, 1999)},
        {"vacío", "", "forex", "EURUSD", "1h", std::string(mensajes::NO_ENTIENDO_ARCHIVO) + std::string(mensajes::CSV_VACIO)},
        {"solo líneas en blanco", "\n\r\n", "forex", "EURUSD", "1h",
         std::string(mensajes::NO_ENTIENDO_ARCHIVO) + std::string(mensajes::CSV_VACIO)},
        {"comas decimales", subida("fecha;apertura;maximo;minimo;cierre", 500, [](int i) {
             // With ";" between fields the decimal commas stay inside the cells, and "1,0845" is
             // not read as a number. Every row is dropped for its prices while its date is fine,
             // hence a reply of 0 candles out of 400 and not one about dates.
             return texto_de(ENERO_2 + 3600LL * i, "%d/%m/%Y %H:%M") + ";1,0845;1,0850;1,0840;1,0846";
         }),
         "forex", "EURUSD", "1h", mensajes::pocas_velas(400, 0)},
        {"demasiados campos", bueno + "2024-03-01 00:00,1,2,3,4,5\n", "forex", "EURUSD", "1h",
         std::string(mensajes::NO_ENTIENDO_ARCHIVO) + mensajes::csv_demasiados_campos(402, 6, 5)},
        {"comilla sin cerrar", bueno + "\"2024-03-01,1,2,3,4\n", "forex", "EURUSD", "1h",
         std::string(mensajes::NO_ENTIENDO_ARCHIVO) + mensajes::csv_comilla_abierta(402)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(importar::importar(c.texto, c.clase, c.simbolo, c.velas), (Respuesta{false, c.respuesta}));
        // Runs after each case, so a file written by one rejected import is reported under that
        // case's name.
        EXPECT_EQ(archivos(), 0u);
    }
}

TEST_F(Importar, ComillasEnCualquierFilaDanElMismoArchivo) {
    // Rows are read quickly up to the first field that opens with a quote, then by the full
    // reader: the file is the same wherever quotes begin.
    auto texto = [](int desde) {
        // Quotes start at row `desde` and go on to the end, so texto(600) has none. Row 7 and each
        // 50th row after it have an empty volume, which checks that both readers treat an empty
        // cell alike.
        return subida("date;open;high;low;close;vol", 600, [desde](int i) {
            const std::string fecha = texto_de(ENERO_2 + 3600LL * i, "%Y-%m-%d %H:%M");
            const std::string resto = ";" + precios(i, ';') + ";" + (i % 50 == 7 ? "" : std::to_string(i % 3));
            return i >= desde ? "\"" + fecha + "\"" + resto : fecha + resto;
        });
    };
    ASSERT_TRUE(importar::importar(texto(600), "forex", "EURUSD", "1h").ok);
    const std::string sin_comillas = forex_h1();
    // 0 puts a quote in the first data row, 1 leaves a single row for the quick reader, 300
    // changes reader halfway, and 599 leaves only the last row to the full one.
    for (int desde : {0, 1, 300, 599}) {
        SCOPED_TRACE(desde);
        ASSERT_TRUE(importar::importar(texto(desde), "forex", "EURUSD", "1h").ok);
        EXPECT_EQ(forex_h1(), sin_comillas);
    }
    // A row with too many fields after the quotes began is named by its line.
    std::string malo = texto(100);
    malo.insert(malo.find("\n\"2024-01-12") + 1, "1;2;3;4;5;6;7\n");
    EXPECT_EQ(importar::importar(malo, "forex", "EURUSD", "1h"),
              (Respuesta{false, std::string(mensajes::NO_ENTIENDO_ARCHIVO) + mensajes::csv_demasiados_campos(242, 7, 6)}));
}

// 100 of 500 rows have an empty date, exactly 20 %, so the limit is inclusive. The 400 left are
// also exactly the hourly minimum. Row 0 is one of those dropped, which moves the first candle to
// 01:00; the last, row 499, falls on 22 January.
TEST_F(Importar, VeintePorCientoDeFechasIlegiblesPasaSinEsasFilas) {
    const std::string texto = subida("time,o,h,l,c", 500, [](int i) {
        return (i % 5 == 0 ? std::string("") : texto_de(ENERO_2 + 3600LL * i, "%Y-%m-%d %H:%M")) + "," + precios(i);
    });
    const auto r = importar::importar(texto, "forex", "EURUSD", "1h");
    EXPECT_EQ(r, (Respuesta{true, "EURUSD importado: 400 velas de 1h del 2024-01-02 al 2024-01-22."}));
    EXPECT_TRUE(forex_h1().starts_with(std::to_string(ENERO_2 + 3600) + ","));
}

// A header alone throws, whereas an empty text or one of blank lines comes back as a Respuesta
// with ok false. A caller has to handle both.
TEST_F(Importar, CabeceraSinFilasEsUnError) {
    EXPECT_THROW(importar::importar("date,open,high,low,close\n", "forex", "EURUSD", "1h"), importar::ErrorImportar);
    EXPECT_EQ(archivos(), 0u);
}

// Each case is a different way of writing the same kind of table, judged by the first candle and
// by a count of 400. An empty primera_linea marks a table that must be refused for lack of price
// columns. The cases share one class and symbol, so each import replaces the file of the one
// before.
TEST_F(Importar, TablaDeLectura) {
    struct Caso {
        const char* nombre;
        std::string texto;
        std::string primera_linea;  // of the candle file
    };
    auto unix = [](const std::string& cabecera, const std::function<std::string(int)>& tiempo) {
        return subida(cabecera, 400, [&](int i) { return tiempo(i) + "," + precios(i); });
    };
    const Caso casos[] = {
        {"punto y coma",
         subida("fecha;open;high;low;close;nota", 400,
                [](int i) { return texto_de(ENERO_2 + 3600LL * i, "%Y-%m-%d %H:%M") + ";" + precios(i, ';') + ";a,b"; }),
         "1704153600,100,102,99,101,0.0"},
        {"sin separadores conocidos: tabulador",
         subida("date open high low close", 400, [](int i) { return std::to_string(i); }), ""},
        {"nombres con blancos, mayúsculas y acentos",
         subida("Date, Open ,HIGH,Mínimo,Cierre,Vol", 400,
                [](int i) { return texto_de(ENERO_2 + 3600LL * i, "%Y-%m-%d %H:%M") + "," + precios(i) + ",7"; }),
         "1704153600,100,102,99,101,7"},
        {"tickvol antes que vol",
         subida("<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<TICKVOL>,<VOL>", 400,
                [](int i) {
                    // The comma inside the format string splits one instant into the DATE and TIME
                    // cells. Of the two volumes, 55 and 0, the expected line keeps the 55 of
                    // TICKVOL.
                    const auto t = ENERO_2 + 3600LL * i;
                    return texto_de(t, "%Y.%m.%d,%H:%M") + "," + precios(i) + ",55,0";
                }),
         "1704153600,100,102,99,101,55"},
        {"la columna repetida más a la izquierda",
         subida("Close,time,open,high,low,close", 400,
                [](int i) { return "7," + texto_de(ENERO_2 + 3600LL * i, "%Y-%m-%dT%H:%M:%S") + "," + precios(i); }),
         "1704153600,100,102,99,7,0.0"},
        {"segundos Unix", unix("timestamp,o,h,l,c", [](int i) { return std::to_string(ENERO_2 + 3600LL * i); }),
         "1704153600,100,102,99,101,0.0"},
        {"milisegundos Unix con dos filas en un segundo",
         subida("t,o,h,l,c", 800,
                [](int i) {
                    // Rows 2k and 2k+1 fall 100 and 500 ms into the same second, so 800 rows make
                    // 400 candles. The first row of the pair wins: the expected open is 100, from
                    // row 0, not the 101 of row 1.
                    return std::to_string((ENERO_2 + 3600LL * (i / 2)) * 1000 + (i % 2) * 400 + 100) + "," + precios(i);
                }),
         "1704153600,100,102,99,101,0.0"},
        {"100000000001 es milisegundos",
         unix("t,o,h,l,c", [](int i) { return i == 0 ? std::string("100000000001") : std::to_string(ENERO_2 * 1000 + 3600000LL * i); }),
         "100000000,100,102,99,101,0.0"},
        {"segundos con fracción",
         unix("t,o,h,l,c", [](int i) { return std::to_string(ENERO_2 + 3600LL * i) + ".75"; }),
         "1704153600,100,102,99,101,0.0"},
        {"desfases propios fila a fila",
         subida("datetime,o,h,l,c", 400,
                [](int i) {
                    // Odd rows one hour later on a clock one hour ahead: the same instants.
                    return texto_de(ENERO_2 + 3600LL * (i + i % 2), "%Y-%m-%dT%H:%M:%S") + (i % 2 ? "+01:00" : "Z") +
                           "," + precios(i);
                }),
         "1704153600,100,102,99,101,0.0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = importar::importar(c.texto, "indice", "X", "1h");
        if (c.primera_linea.empty()) {
            EXPECT_EQ(r, (Respuesta{false, std::string(mensajes::FALTAN_PRECIOS)}));
            continue;
        }
        ASSERT_TRUE(r.ok) << r.texto;
        const std::string archivo = leer(rutas::MERCADOS() / "indice_X.csv");
        EXPECT_EQ(archivo.substr(0, archivo.find('\n')), c.primera_linea);
        EXPECT_EQ(lineas(archivo), 400u);
    }
}

// The choice between seconds, milliseconds and written dates is made for the whole column, not
// cell by cell. In the first table 399 of the 400 cells are plainly milliseconds, yet the one at
// the limit makes all of them seconds and the import throws.
TEST_F(Importar, UnixSoloConTodasLasCeldas) {
    // 100000000000 is not above the limit: seconds, and then later millisecond values are out of range.
    const std::string segundos = subida("t,o,h,l,c", 400, [](int i) {
        return (i == 0 ? std::string("100000000000") : std::to_string(ENERO_2 * 1000 + 3600000LL * i)) + "," + precios(i);
    });
    EXPECT_THROW(importar::importar(segundos, "forex", "EURUSD", "1h"), importar::ErrorImportar);
    // One empty cell sends the column to the written-date reader, which reads no number.
    const std::string vacia = subida("t,o,h,l,c", 400, [](int i) {
        return (i == 7 ? std::string("") : std::to_string(ENERO_2 + 3600LL * i)) + "," + precios(i);
    });
    EXPECT_EQ(importar::importar(vacia, "forex", "EURUSD", "1h"), (Respuesta{false, std::string(mensajes::FECHAS_ILEGIBLES)}));
    EXPECT_EQ(archivos(), 0u);
}

// Slashed dates are read month first unless more than half of the rows call for day first: 400 of
// 800 is exactly half and keeps the month first, 401 tips it. The price 1000 + row tells which row
// ended up on a date, so 2 March holds 1061 in one reading and 1033 in the other.
TEST_F(Importar, DiaPrimeroSoloConMasDeLaMitad) {
    // 800 daily rows from 2020-01-01 priced 1000 + row; the first `barras` written "MM/DD/YYYY",
    // the rest ISO. Row 61 is "03/02/2020" (2 March), row 33 "02/03/2020" (3 February).
    auto texto = [](int barras) {
        return subida("date,o,h,l,c", 800, [barras](int i) {
            const std::int64_t t = 1577836800LL + 86400LL * i;
            const std::string p = std::to_string(1000 + i);
            return texto_de(t, i < barras ? "%m/%d/%Y" : "%Y-%m-%d") + "," + p + "," + p + "," + p + "," + p;
        });
    };
    const std::string dos_de_marzo = "\n1583107200,";
    ASSERT_TRUE(importar::importar(texto(400), "forex", "EURUSD", "1d").ok);  // share 0.5: month first
    std::string archivo = leer(rutas::MERCADOS() / "forex_Y-EURUSD.csv");
    EXPECT_NE(archivo.find(dos_de_marzo + "1061,"), std::string::npos);
    EXPECT_EQ(lineas(archivo), 800u);
    // Day first: ambiguous dates swap, and some then fall on days the ISO rows hold.
    ASSERT_TRUE(importar::importar(texto(401), "forex", "EURUSD", "1d").ok);
    archivo = leer(rutas::MERCADOS() / "forex_Y-EURUSD.csv");
    EXPECT_NE(archivo.find(dos_de_marzo + "1033,"), std::string::npos);
}

TEST_F(Importar, ZonaHorariaDeLasFechasSinDesfase) {
    // Madrid wall-clock half hours from UTC ones, with the skipped 02:30 of 31 March added; the
    // repeated 02:30 of 27 October comes twice. Those three rows go, and do not count as
    // unreadable: exactly 20 % unreadable rows still pass.
    const std::int64_t desde = 1711756800 + 1800;  // 2024-03-30 00:30 UTC
    const auto* madrid = date::locate_zone("Europe/Madrid");
    std::vector<std::string> fechas;
    for (std::int64_t t = desde; t < 1730073600; t += 3600) {  // to 2024-10-28
        const auto local = madrid->to_local(date::sys_seconds(std::chrono::seconds(t)));
        fechas.push_back(date::format("%Y-%m-%d %H:%M", local));
    }
    // The loop cannot produce this time: index 24 is 01:30 on 31 March and index 25 is already
    // 03:30. Placed at index 30 it is also out of time order.
    fechas.insert(fechas.begin() + 30, "2024-03-31 02:30");
    while (fechas.size() % 4 != 0) fechas.pop_back();
    // The count is now a multiple of 4, so adding a quarter as many unreadable rows gives exactly
    // 20 %: 5088 readable and 1272 not, out of 6360. If the three rows lost to clock changes
    // counted as unreadable, the share would pass the limit and the import would be refused.
    const int legibles = static_cast<int>(fechas.size());
    for (int i = 0; i < legibles / 4; ++i) fechas.push_back("mañana");
    const std::string texto = subida("Local time,o,h,l,c", static_cast<int>(fechas.size()),
                                     [&](int i) { return fechas[static_cast<std::size_t>(i)] + "," + precios(i); });
    const auto r = importar::importar(texto, "materia", "XAUUSD", "1h", "Europe/Madrid");
    ASSERT_TRUE(r.ok) << r.texto;
    const std::string archivo = leer(rutas::MERCADOS() / "materia_XAUUSD.csv");
    EXPECT_EQ(lineas(archivo), static_cast<std::size_t>(legibles - 3));
    EXPECT_TRUE(archivo.starts_with(std::to_string(desde) + ","));
    EXPECT_EQ(archivo.find("\n1729989000,"), std::string::npos);  // 2024-10-27 00:30 UTC
    EXPECT_EQ(archivo.find("\n1729992600,"), std::string::npos);  // 2024-10-27 01:30 UTC
    EXPECT_NE(archivo.find("\n1729996200,"), std::string::npos);  // 2024-10-27 03:30 in Madrid
}

// A written offset is applied once and the zone is not added to it: 00:00+01:00 is 23:00 UTC the
// day before, ENERO_2 - 3600. With Madrid's hour on top it would be ENERO_2 - 7200. Unix times do
// not move at all.
TEST_F(Importar, LaZonaNoCuentaConDesfaseNiConUnix) {
    const std::string desfase = subida("date,o,h,l,c", 400, [](int i) {
        return texto_de(ENERO_2 + 3600LL * i, "%Y-%m-%d %H:%M") + "+01:00," + precios(i);
    });
    ASSERT_TRUE(importar::importar(desfase, "forex", "EURUSD", "1h", "Europe/Madrid").ok);
    EXPECT_TRUE(forex_h1().starts_with(std::to_string(ENERO_2 - 3600) + ","));
    const std::string unix = subida("date,o,h,l,c", 400, [](int i) { return std::to_string(ENERO_2 + 3600LL * i) + "," + precios(i); });
    ASSERT_TRUE(importar::importar(unix, "forex", "EURUSD", "1h", "Europe/Madrid").ok);
    EXPECT_TRUE(forex_h1().starts_with(std::to_string(ENERO_2) + ","));
    ASSERT_TRUE(importar::importar(unix, "forex", "EURUSD", "1h", "../../etc/passwd").ok);  // never looked up
}

// These dates carry no offset, so here the zone is needed and gets looked up. Names shaped like
// paths and a well-formed but unknown name end in the same error, which repeats the name as given.
TEST_F(Importar, ZonasQueNoEstanEnLaListaSeRechazan) {
    for (const char* zona : {"../../etc/passwd", "/dev/stdin", "file:x", "Marte/Olympus"}) {
        SCOPED_TRACE(zona);
        try {
            importar::importar(horas_iso(400), "forex", "EURUSD", "1h", zona);
            // Reached only when nothing was thrown. FAIL returns from the test, so the remaining
            // zones are not tried.
            FAIL() << "importado";
        } catch (const importar::ErrorImportar& e) {
            EXPECT_EQ(std::string(e.what()), mensajes::zona_desconocida(zona));
        }
        EXPECT_EQ(archivos(), 0u);
    }
}

TEST_F(Importar, TablaDeEscritura) {
    auto texto = [](const std::string& cabecera, const std::function<std::string(int)>& resto, int n = 400) {
        return subida(cabecera, n, [&](int i) { return texto_de(ENERO_2 + 3600LL * i, "%Y-%m-%d %H:%M") + "," + resto(i); });
    };
    struct Caso {
        const char* nombre;
        std::string texto;
        std::string primera_linea;
        std::size_t filas;
        std::size_t fila_vista = 0;  // one more line to look at, with its expected text
        std::string linea_vista = {};
    };
    // Number format is decided per column. A column of whole numbers stays whole, while one empty
    // volume cell turns the column decimal, so 3 becomes 3.0 and the gap 0.0. The same holds for a
    // price column with "inf": its other values come out as 1.0 although that row is gone. The
    // first case also shows that prices are not compared with each other, since its open of 15000
    // lies above its high.
    const Caso casos[] = {
        {"enteros, decimales y sin volumen",
         texto("date,open,high,low,close", [](int) { return std::string("15000,1.08450,0.00001,1.5"); }),
         "1704153600,15000,1.0845,1e-05,1.5,0.0", 400},
        {"volumen entero y negativo",
         texto("date,open,high,low,close,volume", [](int i) { return precios(i) + "," + std::to_string(i - 1); }),
         "1704153600,100,102,99,101,-1", 400},
        {"volumen con una celda vacía",
         texto("date,open,high,low,close,volume", [](int i) { return precios(i) + (i == 5 ? "," : ",3"); }),
         "1704153600,100,102,99,101,3.0", 400, 5, "1704171600,105,107,104,106,0.0"},
        {"precio inf, cero o negativo quita la fila",
         texto("date,open,high,low,close",
               [](int i) { return std::string(i == 0 ? "inf" : i == 1 ? "0" : i == 2 ? "-1" : "1") + ",2,0.5,1.5"; }, 403),
         "1704164400,1.0,2,0.5,1.5,0.0", 400},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = importar::importar(c.texto, "forex", "EURUSD", "1h");
        ASSERT_TRUE(r.ok) << r.texto;
        const std::string archivo = forex_h1();
        EXPECT_EQ(archivo.substr(0, archivo.find('\n')), c.primera_linea);
        EXPECT_EQ(lineas(archivo), c.filas);
        if (!c.linea_vista.empty()) {
            EXPECT_EQ(linea_n(archivo, c.fila_vista), c.linea_vista);
        }
    }
}

// The candle size picks folder and name: 1m and 5m go to MINUTOS with the size as a suffix, 1h and
// 1d to MERCADOS, the daily file with "Y-" before the symbol. The reply groups thousands with a
// point, as in 12.345.
TEST_F(Importar, ArchivosDestinoYResumen) {
    const std::string minutos = subida("date,open,high,low,close", 12345, [](int i) {
        return texto_de(ENERO_2 + 60LL * i, "%Y-%m-%d %H:%M") + "," + precios(i);
    });
    EXPECT_EQ(importar::importar(minutos, "forex", "EURUSD", "1m"),
              (Respuesta{true, "EURUSD importado: 12.345 velas de 1m del 2024-01-02 al 2024-01-10."}));
    EXPECT_EQ(lineas(leer(rutas::MINUTOS() / "forex_EURUSD_1m.csv")), 12345u);
    // The same minute rows are accepted as 5m: the size is taken as declared and not checked
    // against the spacing of the rows.
    ASSERT_TRUE(importar::importar(minutos, "forex", "EURUSD", "5m").ok);
    EXPECT_TRUE(fs::exists(rutas::MINUTOS() / "forex_EURUSD_5m.csv"));

    const std::string dias = subida("date,open,high,low,close", 999, [](int i) {
        return texto_de(ENERO_2 + 86400LL * i, "%Y-%m-%d") + "," + precios(i);
    });
    EXPECT_EQ(importar::importar(dias, "forex", "EURUSD", "1d"),
              (Respuesta{true, "EURUSD importado: 999 velas de 1d del 2024-01-02 al 2026-09-26."}));
    EXPECT_EQ(lineas(leer(rutas::MERCADOS() / "forex_Y-EURUSD.csv")), 999u);

    // An existing file is replaced whole: none of its candles survive.
    escribir(rutas::MERCADOS() / "forex_EURUSD.csv", "1000,1,1,1,1,1\n");
    ASSERT_TRUE(importar::importar(horas_iso(400, ENERO_2 + 86400), "forex", "EURUSD", "1h").ok);
    EXPECT_TRUE(forex_h1().starts_with(std::to_string(ENERO_2 + 86400) + ","));
    EXPECT_EQ(lineas(forex_h1()), 400u);
    // One file for each size imported: 1m, 5m, 1d and 1h. The replaced hourly file counts once.
    EXPECT_EQ(archivos(), 4u);
}

}  // namespace

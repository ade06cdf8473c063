// Every file of a reference folder (NAME_PARAMS.csv beside candles.csv) against our outputs.
// The folder is ORVANTA_TA_REFERENCE when set, else the one shipped beside this test. It is
// listed when the test runs, so a folder named after CTest listed the tests is still the one read.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "ta/ta.hpp"

namespace {

namespace fs = std::filesystem;
using Columnas = std::vector<std::vector<double>>;

fs::path carpeta() {
    auto e = comun::entorno("ORVANTA_TA_REFERENCE");
    if (e && !e->empty()) return *e;
    return fs::path(ORVANTA_FUENTES) / "ta" / "tests" / "referencia";
}

// Header names and columns of a CSV of numbers ("nan" for NaN); throws on a field that is no number.
std::pair<std::vector<std::string>, Columnas> leer_csv(const fs::path& ruta) {
    std::ifstream f(ruta);
    std::string linea;
    std::vector<std::string> nombres;
    Columnas cols;
    // A file that can't be opened or is empty gives no names and no columns; comparar then reports
    // it as a wrong number of outputs.
    if (!std::getline(f, linea)) return {};
    std::stringstream cab(linea);
    for (std::string campo; std::getline(cab, campo, ',');) nombres.push_back(campo);
    cols.resize(nombres.size());
    while (std::getline(f, linea)) {
        if (linea.empty()) continue;
        std::stringstream fila(linea);
        std::size_t j = 0;
        for (std::string campo; std::getline(fila, campo, ',') && j < cols.size(); ++j) {
            std::size_t fin = 0;
            // stod throws by itself on text that doesn't begin with a number, but accepts a number
            // followed by other characters: for "1.5x" it returns 1.5 with fin 3, and the size of
            // 4 exposes it. For "nan" stod is not called and fin stays 0, so that case is left out
            // of the check.
            const double x = campo == "nan" ? std::nan("") : std::stod(campo, &fin);
            if (campo != "nan" && fin != campo.size()) throw std::invalid_argument("no es un número: " + campo);
            cols[j].push_back(x);
        }
    }
    return {nombres, cols};
}

struct Velas {
    std::vector<double> o, h, l, c, v;
};

Velas leer_velas(const fs::path& ruta) {
    auto [nombres, cols] = leer_csv(ruta);
    Velas r;
    // Columns are matched by header name, so their order in the file is free and columns with
    // other names are ignored. They are still parsed as numbers by leer_csv, so a text column
    // makes the load throw.
    std::map<std::string, std::vector<double>*> destino{
        {"open", &r.o}, {"high", &r.h}, {"low", &r.l}, {"close", &r.c}, {"volume", &r.v}};
    for (std::size_t j = 0; j < nombres.size(); ++j)
        if (destino.count(nombres[j])) *destino[nombres[j]] = cols[j];
    return r;
}

std::vector<double> reales(const std::vector<int>& x) { return {x.begin(), x.end()}; }

// Parameters after the function name; "volume" as a parameter makes the volume the input.
// Counts what the function read, so a name with parameters left over is caught.
struct Llamada {
    std::vector<std::string> p;
    bool volumen = false;
    // Holds the highest index read plus one, not the number of reads, so reading a parameter twice
    // or out of order does no harm: BBANDS with three parameters asks for 1, then 2, then 0, and
    // ends at 3. It is mutable because the functions receive a const Llamada, and comparar looks
    // at it after the call.
    mutable std::size_t leidos = 0;
    int i(std::size_t k) const {
        std::size_t fin = 0;
        // texto(k) runs first and checks the bound, so p[k] on the next line is valid. stoi stops
        // at the first character that can't belong to an integer: "14.5" gives 14 with fin 2, and
        // the size of 4 turns that into an error.
        const int x = std::stoi(texto(k), &fin);
        if (fin != p[k].size()) throw std::invalid_argument("el parámetro " + p[k] + " no es un entero");
        return x;
    }
    double d(std::size_t k) const {
        std::size_t fin = 0;
        const double x = std::stod(texto(k), &fin);
        if (fin != p[k].size()) throw std::invalid_argument("el parámetro " + p[k] + " no es un número");
        return x;
    }

private:
    const std::string& texto(std::size_t k) const {
        if (k >= p.size()) throw std::invalid_argument("faltan parámetros");
        leidos = std::max(leidos, k + 1);
        return p[k];
    }
};

using Funcion = std::function<Columnas(const Velas&, const Llamada&)>;

// Patterns are looked up by name, as their callers do; a penetration in the name calls the
// function with it.
Funcion patron(const char* nombre) {
    // The Llamada is ignored, so leidos stays 0 and a file name that carries a parameter for such
    // a pattern is rejected by comparar.
    return [nombre](const Velas& d, const Llamada&) {
        return Columnas{reales(ta::patron(nombre)(d.o, d.h, d.l, d.c))};
    };
}
using ConPenetracion = ta::Enteros (*)(ta::Serie, ta::Serie, ta::Serie, ta::Serie, double);
Funcion patron(const char* nombre, ConPenetracion f) {
    return [nombre, f](const Velas& d, const Llamada& a) {
        // Without a parameter the call goes through the name lookup and takes the default
        // penetration; with one, reading it through d() also marks it as used.
        if (a.p.empty()) return Columnas{reales(ta::patron(nombre)(d.o, d.h, d.l, d.c))};
        return Columnas{reales(f(d.o, d.h, d.l, d.c, a.d(0)))};
    };
}

// Each entry turns the candles and the parsed name into columns, which must be in the order of the
// reference file, since comparar pairs them by position and uses the header names just for its
// messages. Functions of one series take the close unless the name asks for the volume.
const std::map<std::string, Funcion>& funciones() {
    static const std::map<std::string, Funcion> t{
        {"SMA", [](auto& d, auto& a) { return Columnas{ta::SMA(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"EMA", [](auto& d, auto& a) { return Columnas{ta::EMA(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"RSI", [](auto& d, auto& a) { return Columnas{ta::RSI(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"CMO", [](auto& d, auto& a) { return Columnas{ta::CMO(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"ROC", [](auto& d, auto& a) { return Columnas{ta::ROC(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"ATR", [](auto& d, auto& a) { return Columnas{ta::ATR(d.h, d.l, d.c, a.i(0))}; }},
        {"BBANDS",
         [](auto& d, auto& a) {
             // The second deviation is optional: without a third parameter the upper value serves
             // for both bands, and with one each band has its own.
             const double arriba = a.d(1), abajo = a.p.size() > 2 ? a.d(2) : arriba;
             auto b = ta::BBANDS(a.volumen ? d.v : d.c, a.i(0), arriba, abajo);
             return Columnas{b.superior, b.media, b.inferior};
         }},
        {"WMA", [](auto& d, auto& a) { return Columnas{ta::WMA(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"KAMA", [](auto& d, auto& a) { return Columnas{ta::KAMA(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"TRIX", [](auto& d, auto& a) { return Columnas{ta::TRIX(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"LINEARREG_SLOPE",
         [](auto& d, auto& a) { return Columnas{ta::LINEARREG_SLOPE(a.volumen ? d.v : d.c, a.i(0))}; }},
        {"MACD",
         [](auto& d, auto& a) {
             auto m = ta::MACD(a.volumen ? d.v : d.c, a.i(0), a.i(1), a.i(2));
             return Columnas{m.macd, m.senal, m.histograma};
         }},
        {"STOCH",
         [](auto& d, auto& a) {
             auto s = ta::STOCH(d.h, d.l, d.c, a.i(0), a.i(1), a.i(2));
             return Columnas{s.k, s.d};
         }},
        {"STOCHRSI",
         [](auto& d, auto& a) {
             auto s = ta::STOCHRSI(a.volumen ? d.v : d.c, a.i(0), a.i(1), a.i(2));
             return Columnas{s.k, s.d};
         }},
        {"CCI", [](auto& d, auto& a) { return Columnas{ta::CCI(d.h, d.l, d.c, a.i(0))}; }},
        {"WILLR", [](auto& d, auto& a) { return Columnas{ta::WILLR(d.h, d.l, d.c, a.i(0))}; }},
        {"ULTOSC", [](auto& d, auto& a) { return Columnas{ta::ULTOSC(d.h, d.l, d.c, a.i(0), a.i(1), a.i(2))}; }},
        {"PLUS_DI", [](auto& d, auto& a) { return Columnas{ta::PLUS_DI(d.h, d.l, d.c, a.i(0))}; }},
        {"MINUS_DI", [](auto& d, auto& a) { return Columnas{ta::MINUS_DI(d.h, d.l, d.c, a.i(0))}; }},
        {"ADX", [](auto& d, auto& a) { return Columnas{ta::ADX(d.h, d.l, d.c, a.i(0))}; }},
        {"SAR", [](auto& d, auto& a) { return Columnas{ta::SAR(d.h, d.l, a.d(0), a.d(1))}; }},
        {"AROON",
         [](auto& d, auto& a) {
             auto r = ta::AROON(d.h, d.l, a.i(0));
             return Columnas{r.abajo, r.arriba};
         }},
        {"OBV", [](auto& d, auto&) { return Columnas{ta::OBV(d.c, d.v)}; }},
        {"MFI", [](auto& d, auto& a) { return Columnas{ta::MFI(d.h, d.l, d.c, d.v, a.i(0))}; }},
        {"ADOSC", [](auto& d, auto& a) { return Columnas{ta::ADOSC(d.h, d.l, d.c, d.v, a.i(0), a.i(1))}; }},
        {"CDLENGULFING", patron("CDLENGULFING")},
        {"CDLHAMMER", patron("CDLHAMMER")},
        {"CDLSHOOTINGSTAR", patron("CDLSHOOTINGSTAR")},
        {"CDLMORNINGSTAR", patron("CDLMORNINGSTAR", ta::CDLMORNINGSTAR)},
        {"CDLEVENINGSTAR", patron("CDLEVENINGSTAR", ta::CDLEVENINGSTAR)},
        {"CDLMORNINGDOJISTAR", patron("CDLMORNINGDOJISTAR", ta::CDLMORNINGDOJISTAR)},
        {"CDLEVENINGDOJISTAR", patron("CDLEVENINGDOJISTAR", ta::CDLEVENINGDOJISTAR)},
        {"CDL3WHITESOLDIERS", patron("CDL3WHITESOLDIERS")},
        {"CDL3BLACKCROWS", patron("CDL3BLACKCROWS")},
        {"CDLHARAMI", patron("CDLHARAMI")},
        {"CDLPIERCING", patron("CDLPIERCING")},
        {"CDLDARKCLOUDCOVER", patron("CDLDARKCLOUDCOVER", ta::CDLDARKCLOUDCOVER)},
        {"CDL3INSIDE", patron("CDL3INSIDE")},
        {"CDL3OUTSIDE", patron("CDL3OUTSIDE")},
        {"CDLMARUBOZU", patron("CDLMARUBOZU")},
        {"CDLBELTHOLD", patron("CDLBELTHOLD")},
        {"CDLKICKING", patron("CDLKICKING")},
    };
    return t;
}

// The function is the longest known name that the file name starts with.
std::pair<std::string, Llamada> separar(const std::string& base) {
    std::string funcion;
    // The name must end where the base ends or be followed by an underscore, so STOCH does not
    // match STOCHRSI_21_5_3 and SMA does not match SMAX_3. Splitting at the first underscore would
    // not work, as LINEARREG_SLOPE and MINUS_DI contain one.
    for (const auto& [nombre, _] : funciones())
        if ((base == nombre || base.rfind(nombre + "_", 0) == 0) && nombre.size() > funcion.size())
            funcion = nombre;
    Llamada a;
    // An unknown function comes back as an empty name, which the caller has to test for. A base
    // equal to the name has no parameters, and the substr below would throw because it would start
    // past the end.
    if (funcion.empty() || base.size() == funcion.size()) return {funcion, a};
    // The + 1 skips the underscore. For SMA_volume_20 the rest is "volume_20": the first piece
    // sets volumen and is not stored, so 20 becomes parameter 0 just as in SMA_20.
    std::stringstream resto(base.substr(funcion.size() + 1));
    for (std::string p; std::getline(resto, p, '_');) {
        if (p == "volume")
            a.volumen = true;
        else
            a.p.push_back(p);
    }
    return {funcion, a};
}

// Names of the result files (without ".csv"), sorted.
std::vector<std::string> archivos(const fs::path& dir) {
    std::vector<std::string> r;
    // With an error code, opening a missing folder yields the end iterator instead of an
    // exception, so it gives an empty list just as an empty folder does.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".csv" && e.path().filename() != "candles.csv")
            r.push_back(e.path().stem().string());
    std::sort(r.begin(), r.end());
    return r;
}

// A column that is all NaN, or empty, gives -1, so two such columns count as starting at the same
// place. Pattern outputs come from integers, contain no NaN and start at 0.
std::ptrdiff_t primero_definido(const std::vector<double>& x) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!std::isnan(x[i])) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// One reference file against our outputs; every failure starts with the file's name.
void comparar(const fs::path& dir, const std::string& base, const Velas& velas) {
    const std::string archivo = base + ".csv";
    auto [funcion, llamada] = separar(base);
    if (funcion.empty()) {
        ADD_FAILURE() << archivo << ": el nombre no empieza por ninguna función conocida";
        return;
    }
    std::vector<std::string> nombres;
    Columnas esperado, obtenido;
    try {
        std::tie(nombres, esperado) = leer_csv(dir / archivo);
        obtenido = funciones().at(funcion)(velas, llamada);
        // Has to come after the call, which is what fills in leidos. EMA_21_3 leaves it at 1 with
        // two parameters, so the extra 3 is reported instead of being ignored.
        if (llamada.leidos < llamada.p.size()) throw std::invalid_argument("sobran parámetros en el nombre");
    } catch (const std::exception& e) {
        ADD_FAILURE() << archivo << ": " << e.what();
        return;
    }
    if (obtenido.size() != esperado.size()) {
        ADD_FAILURE() << archivo << ": " << esperado.size() << " salidas, la función da " << obtenido.size();
        return;
    }
    const bool exacto = funcion.rfind("CDL", 0) == 0;
    for (std::size_t s = 0; s < esperado.size(); ++s) {
        const auto &e = esperado[s], &o = obtenido[s];
        const std::string donde = archivo + ", salida " + nombres[s];
        if (o.size() != e.size()) {
            ADD_FAILURE() << donde << ": " << e.size() << " filas, la función da " << o.size();
            continue;
        }
        // Compared before the values: with the starts apart, bars would fail one by one and hide
        // the real cause, a different warm-up.
        if (primero_definido(o) != primero_definido(e)) {
            ADD_FAILURE() << donde << ": primer valor definido en la barra " << primero_definido(e)
                          << ", la función lo da en la " << primero_definido(o);
            continue;
        }
        int fallos = 0;
        for (std::size_t i = 0; i < e.size() && fallos < 5; ++i) {
            if (std::isnan(e[i]) && std::isnan(o[i])) continue;
            // Pattern values are integers and must match exactly. Real ones get a relative
            // tolerance with an absolute floor: 5e-8 for an expected 50, but 1e-12 for an expected
            // 0, where a relative tolerance alone would be zero. The floor takes over below 0.001.
            const double tolerancia = exacto ? 0.0 : std::max(1e-9 * std::fabs(e[i]), 1e-12);
            // Written as a negated <= because comparisons with NaN are false: a NaN in just one of
            // the two values then counts as a failure, which a plain > would let pass.
            if (!(std::fabs(o[i] - e[i]) <= tolerancia)) {
                ++fallos;
                ADD_FAILURE() << donde << ", barra " << i << ": esperado " << e[i] << ", obtenido " << o[i];
            }
        }
    }
}

TEST(Referencia, CadaArchivoIgualQueTaLib) {
    const fs::path dir = carpeta();
    const std::vector<std::string> lista = archivos(dir);
    // FAIL returns from the test. Without this check an empty list would run no comparison and the
    // test would pass.
    if (lista.empty()) FAIL() << "Sin archivos de referencia (carpeta inexistente o vacía): " << dir.string();
    if (!fs::is_regular_file(dir / "candles.csv")) FAIL() << "Falta candles.csv en " << dir.string();
    Velas velas;
    try {
        velas = leer_velas(dir / "candles.csv");
    } catch (const std::exception& e) {
        FAIL() << "candles.csv: " << e.what();
    }
    for (const std::string& base : lista) comparar(dir, base, velas);
}

// The files of the patterns with a penetration name it and so call the functions directly:
// here, on the shipped candles where each fires, their names reach them with the default.
TEST(Referencia, PatronPorNombreConPenetracionPorDefecto) {
    // Uses the shipped folder and not carpeta(), because the last check below needs candles on
    // which these five patterns occur.
    const Velas d = leer_velas(fs::path(ORVANTA_FUENTES) / "ta" / "tests" / "referencia" / "candles.csv");
    const struct {
        const char* nombre;
        ConPenetracion f;
        double penetracion;
    } casos[] = {
        {"CDLDARKCLOUDCOVER", ta::CDLDARKCLOUDCOVER, 0.5}, {"CDLMORNINGSTAR", ta::CDLMORNINGSTAR, 0.3},
        {"CDLEVENINGSTAR", ta::CDLEVENINGSTAR, 0.3},       {"CDLMORNINGDOJISTAR", ta::CDLMORNINGDOJISTAR, 0.3},
        {"CDLEVENINGDOJISTAR", ta::CDLEVENINGDOJISTAR, 0.3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const ta::Enteros esperado = c.f(d.o, d.h, d.l, d.c, c.penetracion);
        EXPECT_EQ(ta::patron(c.nombre)(d.o, d.h, d.l, d.c), esperado);
        // If the pattern did not fire, the comparison above would hold between two columns of
        // zeros and say nothing about the penetration.
        EXPECT_GT(std::count_if(esperado.begin(), esperado.end(), [](int x) { return x != 0; }), 0);
    }
}

// A folder with other parameters is read the same way: the name gives function and parameters.
TEST(Referencia, NombreDaFuncionYParametros) {
    struct Caso {
        const char* base;
        const char* funcion;
        std::vector<std::string> parametros;
        bool volumen;
    } casos[] = {
        {"LINEARREG_SLOPE_100", "LINEARREG_SLOPE", {"100"}, false},
        {"SMA_volume_20", "SMA", {"20"}, true},
        {"STOCHRSI_21_5_3", "STOCHRSI", {"21", "5", "3"}, false},
        {"STOCH_5_3_3", "STOCH", {"5", "3", "3"}, false},
        {"MINUS_DI_7", "MINUS_DI", {"7"}, false},
        {"SAR_0.04_0.3", "SAR", {"0.04", "0.3"}, false},
        {"CDLENGULFING", "CDLENGULFING", {}, false},
        {"CDLMORNINGSTAR_0.5", "CDLMORNINGSTAR", {"0.5"}, false},
        {"CDLDARKCLOUDCOVER_0.3", "CDLDARKCLOUDCOVER", {"0.3"}, false},
        {"SMAX_3", "", {}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.base);
        auto [funcion, llamada] = separar(c.base);
        EXPECT_EQ(funcion, c.funcion);
        EXPECT_EQ(llamada.p, c.parametros);
        EXPECT_EQ(llamada.volumen, c.volumen);
    }
}

struct Salida {
    int codigo;
    std::string texto;
};

// This test program run again on another folder, only the walk over the folder.
Salida con_carpeta(const fs::path& dir) {
    // The assignment before the command sets the variable for the child process alone. The filter
    // is essential: without it the child would also run OtraCarpetaFallaNombrandoElArchivo, which
    // starts another child, and so on without end. The 2>&1 brings both output streams into the
    // text that is searched later.
    const std::string orden = "ORVANTA_TA_REFERENCE='" + dir.string() + "' '" + comun::ruta_ejecutable().string() +
                              "' --gtest_filter=Referencia.CadaArchivoIgualQueTaLib 2>&1";
    Salida s{};
    FILE* p = ::popen(orden.c_str(), "r");
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) s.texto += buf.data();
    // pclose returns a wait status, not the exit code, so it has to be decoded with the macros. A
    // child that did not end by exiting, for instance because of a signal, gives -1.
    const int estado = ::pclose(p);
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return s;
}

std::size_t lineas_con(const std::string& texto, const std::string& trozo) {
    std::size_t n = 0;
    std::stringstream f(texto);
    for (std::string l; std::getline(f, l);) n += l.find(trozo) != std::string::npos;
    return n;
}

// A folder named by the variable is the one read: a corrupted value, an unknown name, a name
// with a parameter too many, an empty and a missing folder each fail naming what is wrong.
TEST(Referencia, OtraCarpetaFallaNombrandoElArchivo) {
    // The process id keeps simultaneous runs apart; remove_all clears what an earlier run with the
    // same id may have left, so vacia is really empty and ausente really missing.
    const fs::path raiz = fs::temp_directory_path() / ("ta_ref_" + std::to_string(::getpid()));
    fs::remove_all(raiz);
    const fs::path mala = raiz / "mala", vacia = raiz / "vacia", ausente = raiz / "ausente";
    fs::create_directories(mala);
    fs::create_directories(vacia);
    const fs::path propia = fs::path(ORVANTA_FUENTES) / "ta" / "tests" / "referencia";
    // RSI_14 and EMA_21 are unchanged copies that serve as controls: the checks below require that
    // no line of output names them.
    for (const char* n : {"candles.csv", "RSI_14.csv", "EMA_21.csv"}) fs::copy_file(propia / n, mala / n);
    // Row 101 is bar 100 of the SMA: past its lookback, so a defined value.
    std::string sma = comun::leer_texto(propia / "SMA_20.csv").value();
    std::size_t ini = 0;
    for (int k = 0; k < 101; ++k) ini = sma.find('\n', ini) + 1;
    sma.replace(ini, sma.find('\n', ini) - ini, "1.5");
    comun::escribir_atomico(mala / "SMA_20.csv", sma);
    fs::copy_file(propia / "EMA_21.csv", mala / "SMAX_21.csv");
    fs::copy_file(propia / "EMA_21.csv", mala / "EMA_21_3.csv");

    const Salida s = con_carpeta(mala);
    EXPECT_NE(s.codigo, 0);
    EXPECT_EQ(lineas_con(s.texto, "SMA_20.csv, salida value, barra 100: esperado"), 1u) << s.texto;
    EXPECT_EQ(lineas_con(s.texto, "SMAX_21.csv: el nombre no empieza por ninguna función conocida"), 1u) << s.texto;
    EXPECT_EQ(lineas_con(s.texto, "EMA_21_3.csv: sobran parámetros en el nombre"), 1u) << s.texto;
    EXPECT_EQ(lineas_con(s.texto, "RSI_14.csv"), 0u) << s.texto;
    EXPECT_EQ(lineas_con(s.texto, "EMA_21.csv"), 0u) << s.texto;

    for (const fs::path& dir : {vacia, ausente}) {
        const Salida v = con_carpeta(dir);
        EXPECT_NE(v.codigo, 0);
        EXPECT_EQ(lineas_con(v.texto, "Sin archivos de referencia (carpeta inexistente o vacía): " + dir.string()), 1u)
            << v.texto;
    }
    // The checks above are EXPECTs, which do not leave the test, so the folder is removed even
    // after a failed one.
    fs::remove_all(raiz);
}

}  // namespace

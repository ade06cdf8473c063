// Every file of a reference folder (NAME_PARAMS.csv beside candles.csv) against our outputs.
// The folder is ORVANTA_TA_REFERENCE when set, else the shipped one.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "common/plataforma.hpp"
#include "ta/ta.hpp"

namespace {

namespace fs = std::filesystem;
using Columnas = std::vector<std::vector<double>>;

std::optional<std::string> carpeta_elegida() {
    auto e = comun::entorno("ORVANTA_TA_REFERENCE");
    if (e && e->empty()) e.reset();
    return e;
}

fs::path carpeta() { return carpeta_elegida().value_or(fs::path(ORVANTA_SHARED_DIR) / "ta-reference"); }

// The shipped CDLDARKCLOUDCOVER.csv was computed with penetration 0.3 (the value its README gives
// the star patterns), not with the default 0.5: its name carries no parameter, so say it here.
const std::map<std::string, std::string> PARAMETROS_DEL_ARCHIVO_PROPIO{
    {"CDLDARKCLOUDCOVER", "CDLDARKCLOUDCOVER_0.3"}};

// Header names and columns of a CSV of numbers ("nan" for NaN).
std::pair<std::vector<std::string>, Columnas> leer_csv(const fs::path& ruta) {
    std::ifstream f(ruta);
    std::string linea;
    std::vector<std::string> nombres;
    Columnas cols;
    if (!std::getline(f, linea)) return {};
    std::stringstream cab(linea);
    for (std::string campo; std::getline(cab, campo, ',');) nombres.push_back(campo);
    cols.resize(nombres.size());
    while (std::getline(f, linea)) {
        if (linea.empty()) continue;
        std::stringstream fila(linea);
        std::size_t j = 0;
        for (std::string campo; std::getline(fila, campo, ',') && j < cols.size(); ++j)
            cols[j].push_back(campo == "nan" ? std::nan("") : std::stod(campo));
    }
    return {nombres, cols};
}

struct Velas {
    std::vector<double> o, h, l, c, v;
};

const Velas& velas() {
    static const Velas d = [] {
        auto [nombres, cols] = leer_csv(carpeta() / "candles.csv");
        Velas r;
        std::map<std::string, std::vector<double>*> destino{
            {"open", &r.o}, {"high", &r.h}, {"low", &r.l}, {"close", &r.c}, {"volume", &r.v}};
        for (std::size_t j = 0; j < nombres.size(); ++j)
            if (destino.count(nombres[j])) *destino[nombres[j]] = cols[j];
        return r;
    }();
    return d;
}

std::vector<double> reales(const std::vector<int>& x) { return {x.begin(), x.end()}; }

// Parameters after the function name; "volume" as a parameter makes the volume the input.
struct Llamada {
    std::vector<std::string> p;
    bool volumen = false;
    int i(std::size_t k) const { return std::stoi(p.at(k)); }
    double d(std::size_t k) const { return std::stod(p.at(k)); }
};

using Funcion = std::function<Columnas(const Velas&, const Llamada&)>;

// Patterns are looked up by name, as their callers do.
Funcion patron(const char* nombre) {
    return [nombre](const Velas& d, const Llamada&) {
        return Columnas{reales(ta::patron(nombre)(d.o, d.h, d.l, d.c))};
    };
}
using ConPenetracion = ta::Enteros (*)(ta::Serie, ta::Serie, ta::Serie, ta::Serie, double);
Funcion patron(const char* nombre, ConPenetracion f) {
    return [nombre, f](const Velas& d, const Llamada& a) {
        if (a.p.empty()) return Columnas{reales(ta::patron(nombre)(d.o, d.h, d.l, d.c))};
        return Columnas{reales(f(d.o, d.h, d.l, d.c, a.d(0)))};
    };
}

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
    for (const auto& [nombre, _] : funciones())
        if ((base == nombre || base.rfind(nombre + "_", 0) == 0) && nombre.size() > funcion.size())
            funcion = nombre;
    Llamada a;
    if (funcion.empty() || base.size() == funcion.size()) return {funcion, a};
    std::stringstream resto(base.substr(funcion.size() + 1));
    for (std::string p; std::getline(resto, p, '_');) {
        if (p == "volume")
            a.volumen = true;
        else
            a.p.push_back(p);
    }
    return {funcion, a};
}

std::vector<std::string> archivos() {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(carpeta(), ec))
        if (e.path().extension() == ".csv" && e.path().filename() != "candles.csv")
            r.push_back(e.path().stem().string());
    std::sort(r.begin(), r.end());
    return r;
}

std::ptrdiff_t primero_definido(const std::vector<double>& x) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!std::isnan(x[i])) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

class Referencia : public ::testing::TestWithParam<std::string> {};

TEST_P(Referencia, IgualQueTaLib) {
    const std::string base = GetParam();
    auto propio = PARAMETROS_DEL_ARCHIVO_PROPIO.find(base);
    auto [funcion, llamada] =
        separar(!carpeta_elegida() && propio != PARAMETROS_DEL_ARCHIVO_PROPIO.end() ? propio->second : base);
    ASSERT_FALSE(funcion.empty()) << "función desconocida en " << base;
    auto [nombres, esperado] = leer_csv(carpeta() / (base + ".csv"));
    const Columnas obtenido = funciones().at(funcion)(velas(), llamada);
    ASSERT_EQ(obtenido.size(), esperado.size()) << "número de salidas";
    const bool exacto = funcion.rfind("CDL", 0) == 0;
    for (std::size_t s = 0; s < esperado.size(); ++s) {
        SCOPED_TRACE("salida " + nombres[s]);
        const auto &e = esperado[s], &o = obtenido[s];
        ASSERT_EQ(o.size(), e.size());
        ASSERT_EQ(primero_definido(o), primero_definido(e));
        int fallos = 0;
        for (std::size_t i = 0; i < e.size() && fallos < 5; ++i) {
            if (std::isnan(e[i]) && std::isnan(o[i])) continue;
            const double tolerancia = exacto ? 0.0 : std::max(1e-9 * std::fabs(e[i]), 1e-12);
            if (!(std::fabs(o[i] - e[i]) <= tolerancia)) {
                ++fallos;
                ADD_FAILURE() << "barra " << i << ": esperado " << e[i] << ", obtenido " << o[i];
            }
        }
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

INSTANTIATE_TEST_SUITE_P(Archivos, Referencia, ::testing::ValuesIn(archivos()),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace

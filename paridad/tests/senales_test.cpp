// The Expert Advisor's signal pieces, rewritten to C++ with the library, against the
// laboratory's events on the same candles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <cmath>
#include <map>
#include <set>

#include "engine/velas.hpp"
#include "export/senales.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/lab/indicadores_lab.hpp"
#include "generator/lab/labgen.hpp"
#include "paridad/mql5.hpp"
#include "paridad/tests/arnes.hpp"
#include "paridad/tests/casos_senal.hpp"
#include "ta/ta.hpp"
#include "testing/velas.hpp"

namespace bib_senales {
using namespace mql5;
#include "senales.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"
#include "paridad/tests/senales_en_cpp.inc"
}  // namespace bib_senales

namespace bib_senales_ema {
using namespace mql5;
#include "senales_ema_mutada.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"
#include "paridad/tests/senales_en_cpp.inc"
}  // namespace bib_senales_ema

namespace bib_senales_envolvente {
using namespace mql5;
#include "senales_envolvente_mutada.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"
#include "paridad/tests/senales_en_cpp.inc"
}  // namespace bib_senales_envolvente

namespace {

// From the second bar: the warm-up of every indicator is compared too, where a missing value
// must give no event.
constexpr int DESDE = 1;
// One bar in PASO besides the laboratory's events and the bars after them.
constexpr int PASO = 12;

struct Fijacion {
    std::string nombre;
    motor::Velas velas;
};

// The last bars of a real sample market: weekends, gaps, the source's own volume.
motor::Velas ultimas(const std::string& archivo, std::size_t n) {
    auto v = motor::leer_velas(std::filesystem::path(ORVANTA_FUENTES) / "examples" / "mercados" / archivo);
    if (!v) throw std::runtime_error("no se puede leer " + archivo);
    const std::size_t desde = v->filas() > n ? v->filas() - n : 0;
    for (auto* x : {&v->open, &v->high, &v->low, &v->close, &v->volume})
        if (!x->empty()) x->erase(x->begin(), x->begin() + static_cast<std::ptrdiff_t>(desde));
    v->t_ns.erase(v->t_ns.begin(), v->t_ns.begin() + static_cast<std::ptrdiff_t>(desde));
    return *v;
}

std::vector<Fijacion> fijaciones() {
    return {{"velas de referencia", paridad::velas_referencia()},
            {"paseo con eventos", prueba::paseo_con_eventos(4000, 11)},
            {"EUR/USD", ultimas("forex_EURUSD.csv", 3000)}};
}

// Families whose cases differ on some fixture, with the first bar, for library copy B.
template <class Cargar, class Comparar>
std::map<std::string, std::string> diferentes(Cargar cargar, Comparar comparar, int paso,
                                              const std::vector<Fijacion>& fijas = fijaciones(),
                                              std::map<std::string, long>* eventos = nullptr) {
    const generador::LabGen lab{motor::Mercados{}};
    const auto casos = paridad::casos_senal();
    std::map<std::string, std::string> r;
    for (const auto& f : fijas) {
        const motor::Datos D(f.velas);
        cargar(D);
        for (std::size_t k = 0; k < casos.size(); ++k)
            for (int lado : {1, -1}) {
                const int desde = std::max(DESDE, paridad::desde_senal(casos[k]));
                const auto d = comparar(D, lab, casos[k], static_cast<int>(k), lado, desde, paso);
                if (eventos) (*eventos)[casos[k].fam] += d.eventos;
                if (d.primera >= 0 && !r.count(casos[k].fam))
                    r[casos[k].fam] = casos[k].nombre + " lado " + std::to_string(lado) + " en " + f.nombre +
                                      ": " + std::to_string(d.diferencias) + " velas distintas, la primera " +
                                      std::to_string(d.primera);
            }
    }
    return r;
}

TEST(Senales, LaTablaCubreCadaFamiliaYCadaExtremoDelCatalogo) {
    const auto casos = paridad::casos_senal();
    std::set<std::string> familias;
    for (const auto& c : casos) familias.insert(c.fam);
    for (const auto& fam : forjador::SOPORTADAS()) EXPECT_TRUE(familias.count(fam)) << fam;
    for (const auto& s : generador::SENALES) {
        EXPECT_TRUE(familias.count(std::string(s.clave))) << s.clave;
        for (std::size_t j = 0; j < s.rangos().size(); ++j)
            for (double extremo : {s.rangos()[j].bajo, s.rangos()[j].alto}) {
                bool visto = false;
                for (const auto& c : casos)
                    visto = visto || (c.fam == s.clave && c.p.size() > j && c.p[j].get<double>() == extremo);
                EXPECT_TRUE(visto) << s.clave << " parámetro " << j << " = " << extremo;
            }
    }
    for (std::size_t k = 0; k < generador::PATRONES.size(); ++k) {
        bool visto = false;
        for (const auto& c : casos) visto = visto || (c.fam == "patron" && c.p[0] == k);
        EXPECT_TRUE(visto) << "patron " << k;
    }
}

TEST(Senales, CadaPiezaDisparaDondeElLaboratorio) {
    const auto inicio = std::chrono::steady_clock::now();
    std::map<std::string, long> eventos;
    const auto d = diferentes([](const motor::Datos& D) { bib_senales::cargar(D); }, bib_senales::comparar_senal, PASO,
                              fijaciones(), &eventos);
    for (const auto& [fam, texto] : d) ADD_FAILURE() << fam << ": " << texto;
    // A family that never fires would match without proving anything.
    for (const auto& fam : forjador::SOPORTADAS()) EXPECT_GT(eventos[fam], 0) << fam;
    std::printf("Paridad de señales: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
}

// The first 600 candles of each fixture, every bar compared: a planted fault in the first values of
// an indicator shows there.
std::vector<Fijacion> comienzo() {
    std::vector<Fijacion> r;
    for (auto f : fijaciones()) {
        auto& v = f.velas;
        for (auto* x : {&v.open, &v.high, &v.low, &v.close, &v.volume})
            if (!x->empty()) x->resize(600);
        v.t_ns.resize(600);
        r.push_back({"comienzo de " + f.nombre, v});
    }
    return r;
}

// The cases whose piece calls `llamada`.
std::set<std::string> familias_que_llaman(const std::string& llamada) {
    std::set<std::string> r;
    for (const auto& c : paridad::casos_senal())
        if (forjador::senal(c.fam, c.p)->find(llamada) != std::string::npos) r.insert(c.fam);
    return r;
}

std::set<std::string> claves(const std::map<std::string, std::string>& m) {
    std::set<std::string> r;
    for (const auto& [k, v] : m) r.insert(k);
    return r;
}

TEST(Senales, ElArnesVeLaEmaMalSembradaEnLasFamiliasQueLaUsan) {
    const auto d = diferentes([](const motor::Datos& D) { bib_senales_ema::cargar(D); },
                              bib_senales_ema::comparar_senal, 1, comienzo());
    auto esperado = familias_que_llaman("EMA(");
    // The squeeze reads its EMA only to ask whether the bands sat inside the Keltner channel in
    // the last five bars; the seed's fading difference flips none of its events here.
    esperado.erase("squeeze");
    // The MACD is compared only once its own seed has faded, and the planted seed fades with
    // it; the indicator cases catch it in the MACD's averages.
    esperado.erase("macd");
    EXPECT_EQ(claves(d), esperado);
}

TEST(Senales, ElArnesVeElEnvolventeInvertidoEnSusFamilias) {
    const auto d = diferentes([](const motor::Datos& D) { bib_senales_envolvente::cargar(D); },
                              bib_senales_envolvente::comparar_senal, 1, comienzo());
    EXPECT_EQ(claves(d), familias_que_llaman("\"ENGULFING\""));
}

TEST(Senales, ModoVentanaPorFamilia) {
    // Not a check: the share of bars whose event changes when the pieces see only the
    // Expert Advisor's last HISTORIA bars, per family, for the closing note.
    constexpr int HISTORIA = 1500;
    const generador::LabGen lab{motor::Mercados{}};
    const auto casos = paridad::casos_senal();
    std::map<std::string, bib_senales::Ventana> total;
    const motor::Datos D(prueba::paseo_con_eventos(4000, 11));
    bib_senales::cargar(D);
    for (std::size_t k = 0; k < casos.size(); ++k)
        for (int lado : {1, -1}) {
            const auto v = bib_senales::comparar_ventana(D, lab, casos[k], static_cast<int>(k), lado, HISTORIA, 4 * PASO);
            total[casos[k].fam].comparadas += v.comparadas;
            total[casos[k].fam].diferencias += v.diferencias;
        }
    for (const auto& [fam, v] : total) {
        EXPECT_GT(v.comparadas, 0) << fam;
        std::printf("ventana %-20s %6ld velas, %4ld distintas (%.2f %%)\n", fam.c_str(), v.comparadas, v.diferencias,
                    100.0 * static_cast<double>(v.diferencias) / static_cast<double>(v.comparadas));
    }
}

}  // namespace

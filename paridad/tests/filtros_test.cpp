// The Expert Advisor's filter statements, rewritten to C++ with the library, against the
// laboratory's filter masks on the same candles, on the strategy's own bars and on higher frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "engine/velas.hpp"
#include "export/filtros.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/lab/filtros.hpp"
#include "generator/lab/labgen.hpp"
#include "paridad/mql5.hpp"
#include "paridad/tests/arnes.hpp"
#include "paridad/tests/casos_senal.hpp"
#include "ta/ta.hpp"
#include "testing/velas.hpp"

namespace bib_filtros {
using namespace mql5;
#include "filtros.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"

// Case k at bar i as the Expert Advisor asks it: the series end at bar i.
inline bool filtro_en(int k, int i) {
    const int todas = N;
    N = i + 1;
    const bool r = FiltroCaso(k, i);
    N = todas;
    return r;
}
}  // namespace bib_filtros

namespace {

// One bar in PASO besides the bars where the laboratory's mask changes and the bar after.
constexpr int PASO = 16;

struct Fijacion {
    std::string nombre;
    motor::Velas velas;
};

// Hourly fixtures, and a quarter-hour one under the "1h" frame.
std::vector<Fijacion> fijaciones() {
    return {{"velas de referencia", paridad::velas_referencia()},
            {"paseo horario", prueba::paseo_con_eventos(3000, 11)},
            {"paseo de 15 minutos", prueba::paseo_con_eventos(3000, 5, prueba::ENERO_2024_NS, 15 * 60 * prueba::SEGUNDO_NS)}};
}

// The first base bar at which `cuantas` bars of `seg` seconds have closed (a higher bar closes
// with the base bar that ends it).
int con_superiores_cerradas(const motor::Datos& D, std::int64_t seg, int cuantas) {
    const std::int64_t bin = seg * 1000000000LL, paso = paridad::paso_base(D.ts);
    int previas = 0;
    const std::size_t n = static_cast<std::size_t>(D.n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && D.ts[i] / bin != D.ts[i - 1] / bin) ++previas;
        const bool cierra = D.ts[i] + paso >= (D.ts[i] / bin + 1) * bin;
        if (previas + (cierra ? 1 : 0) >= cuantas) return static_cast<int>(i);
    }
    return static_cast<int>(n);
}

// The first bar compared for gene z: where the written piece can give the laboratory's value.
int desde(const motor::Datos& D, const comun::Json& z) {
    const int propia = paridad::desde_filtro(z);
    if (propia <= 0 || !z.contains("tf")) return propia;
    return con_superiores_cerradas(D, *forjador::seg_tf(z["tf"].get<std::string>()), propia + 1);
}

motor::Mascara mascara(const motor::Datos& D, const comun::Json& z) {
    if (z.contains("tf")) return *generador::LabGen::filtro_sup(D, z);
    return generador::LabGen::filtro(D, z);
}

TEST(Filtros, LaTablaCubreCadaTipoConSobreYCadaTemporalidad) {
    std::set<std::string> propios, sup;
    for (const auto& c : paridad::casos_filtro()) {
        const std::string t = c.z["t"];
        (c.z.contains("tf") ? sup : propios).insert(t + (c.z.value("sobre", true) ? "+" : "-") + c.z.value("tf", ""));
    }
    for (const auto& f : generador::FILTROS) {
        const std::string t(f.clave);
        EXPECT_TRUE(propios.count(t + "+")) << t;
        if (generador::es_sin_tf(t)) continue;
        for (const char* tf : {"1h", "4h", "1d"}) EXPECT_TRUE(sup.count(t + "+" + tf)) << t << " " << tf;
    }
}

TEST(Filtros, CadaFiltroPasaDondeLaMascaraDelLaboratorio) {
    const auto inicio = std::chrono::steady_clock::now();
    const auto casos = paridad::casos_filtro();
    std::map<std::string, long> pasan;  // own-frame cases: bars let through, per type
    long comparadas = 0;
    for (const auto& f : fijaciones()) {
        const motor::Datos D(f.velas);
        bib_filtros::cargar(D);
        const int n = static_cast<int>(D.n);
        for (std::size_t k = 0; k < casos.size(); ++k) {
            const auto& z = casos[k].z;
            // A higher frame no longer than the base bar is not one.
            if (z.contains("tf") && z["tf"] == "1h" && paridad::paso_base(D.ts) >= 3600LL * 1000000000LL) continue;
            const motor::Mascara m = mascara(D, z);
            const int primera_comparada = desde(D, z);
            long distintas = 0, primera = -1;
            for (int i = 0; i < n; ++i) {
                if (!z.contains("tf")) pasan[z["t"]] += m[i];
                const bool cambia = i > 0 && (m[i] != m[i - 1] || (i > 1 && m[i - 1] != m[i - 2]));
                if ((!cambia && i % PASO != 0) || i < primera_comparada) continue;
                ++comparadas;
                bool r = false;
                try {
                    r = bib_filtros::filtro_en(static_cast<int>(k), i);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << casos[k].nombre << " en " << f.nombre << ", vela " << i << ": " << e.what();
                    break;
                }
                if (r != m[i]) {
                    ++distintas;
                    if (primera < 0) primera = i;
                }
            }
            EXPECT_EQ(distintas, 0) << casos[k].nombre << " en " << f.nombre << ": la primera en la vela " << primera;
        }
    }
    // A type that never passes would match without proving anything.
    for (const auto& f : generador::FILTROS) EXPECT_GT(pasan[std::string(f.clave)], 0) << f.clave;
    std::printf("Paridad de filtros: %ld velas comparadas, %.1f s\n", comparadas,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
}

TEST(Filtros, LaVelaSuperiorAbiertaNoCuenta) {
    // Rewriting the base bars of the higher bar still open at bar i changes neither the
    // library's answer at i nor the laboratory's mask there.
    const auto casos = paridad::casos_filtro();
    const motor::Velas base = prueba::paseo_con_eventos(1200, 3, prueba::ENERO_2024_NS, 15 * 60 * prueba::SEGUNDO_NS);
    const motor::Datos D0(base);
    long vistas = 0;
    for (std::size_t k = 0; k < casos.size(); ++k) {
        const auto& z = casos[k].z;
        if (!z.contains("tf")) continue;
        const std::int64_t bin = *forjador::seg_tf(z["tf"].get<std::string>()) * 1000000000LL;
        const motor::Mascara m0 = mascara(D0, z);
        for (int i = 1100; i < 1200; i += 7) {
            const std::int64_t ini = D0.ts[i] / bin * bin;
            if (ini + bin <= D0.ts[i] + paridad::paso_base(D0.ts)) continue;  // bar i closes its higher bar
            ++vistas;
            motor::Velas v = base;
            for (int j = i; j >= 0 && v.t_ns[j] >= ini; --j) {
                v.high[j] *= 1.2, v.close[j] *= 1.15, v.open[j] *= 0.9, v.low[j] *= 0.8, v.volume[j] *= 7;
            }
            const motor::Datos D(v);
            EXPECT_EQ(mascara(D, z)[i], m0[i]) << casos[k].nombre << " vela " << i;
            bib_filtros::cargar(D0);
            const bool antes = bib_filtros::filtro_en(static_cast<int>(k), i);
            bib_filtros::cargar(D);
            EXPECT_EQ(bib_filtros::filtro_en(static_cast<int>(k), i), antes) << casos[k].nombre << " vela " << i;
        }
    }
    EXPECT_GT(vistas, 0);
}

}  // namespace

#pragma once
// Fixtures of the laboratory tests: candle tables made in memory and scripted trade functions
// installed in the engine's slots.
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/plataforma.hpp"
#include "engine/lab.hpp"
#include "engine/mercados.hpp"
#include "engine/simulador.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace guion {

constexpr std::int64_t HORA = 3600LL * 1000000000LL;
constexpr std::int64_t DIA = 24 * HORA;
constexpr std::int64_t T2010 = 1262304000LL * 1000000000LL;  // 2010-01-01 00:00 UTC

// Points the data folder at an empty temporary folder and scans it, so the engine-wide
// minute data left by other tests cannot change which markets are usable.
inline void sin_minutos() {
    // Gone with the test process: each test runs in a process of its own.
    static const prueba::CarpetaTemporal vacia("guion_vacio");
    comun::fijar_entorno("ORVANTA_DATOS", vacia.raiz().string());
    rutas::reiniciar();
    motor::mercados();
}

// n bars from `inicio`, one every `paso`, closing at precio(i); open = close, high/low 1 % away.
inline motor::TablaVelas velas(std::int64_t n, std::int64_t inicio, std::int64_t paso,
                               const std::function<double(std::int64_t)>& precio) {
    auto v = std::make_shared<motor::Velas>();
    v->tiene_volumen = false;
    for (std::int64_t i = 0; i < n; ++i) {
        const double p = precio(i);
        v->t_ns.push_back(inicio + i * paso);
        v->open.push_back(p);
        v->high.push_back(p * 1.01);
        v->low.push_back(p * 0.99);
        v->close.push_back(p);
    }
    return v;
}
inline motor::TablaVelas planas(std::int64_t n, std::int64_t inicio = T2010, std::int64_t paso = DIA) {
    return velas(n, inicio, paso, [](std::int64_t i) { return 100.0 + static_cast<double>(i % 7); });
}

// The walk and the trade function that the tests script; nothing scripted means no trade.
inline std::function<std::vector<motor::Simulada>(const motor::Datos&, const motor::Mascara&, const motor::Mascara&,
                                                  motor::Barra, motor::Barra)>
    simular;
inline std::function<std::optional<motor::Resultado>(const motor::Datos&, motor::Barra, int)> operar;

inline std::vector<motor::Simulada> simular_guion(const motor::Datos& D, const motor::Mascara& compra,
                                                  const motor::Mascara& venta, const comun::Json&, motor::Barra ini,
                                                  motor::Barra fin) {
    return simular ? simular(D, compra, venta, ini, fin) : std::vector<motor::Simulada>{};
}
inline std::optional<motor::Resultado> operar_guion(const motor::Datos& D, motor::Barra i, int lado,
                                                    const motor::Operativa&, const motor::Mascara&) {
    return operar ? operar(D, i, lado) : std::nullopt;
}

// Installs both scripted functions for the life of the object and restores the engine's own.
struct Instalados {
    Instalados() {
        motor::instalar_simular(&simular_guion);
        motor::instalar_operar(&operar_guion);
    }
    ~Instalados() {
        motor::instalar_simular(nullptr);
        motor::instalar_operar(nullptr);
        simular = nullptr;
        operar = nullptr;
    }
};

// A trade every `paso` signal bars in [ini, fin) lasting one bar, gross from `bruto`(k) for
// the k-th trade of the walk; trades that would exit at fin or later are left out.
inline std::vector<motor::Simulada> cada(motor::Barra ini, motor::Barra fin, motor::Barra paso,
                                         const std::function<double(int)>& bruto, int lado = 1) {
    std::vector<motor::Simulada> r;
    int k = 0;
    for (motor::Barra i = ini; i + 1 < fin; i += paso) r.push_back({i, lado, bruto(k++), i + 1});
    return r;
}

// A strategy dictionary of one market.
inline comun::Json estrategia(const char* clase, const char* sim, const char* tf = "1h") {
    return {{"clase", clase}, {"sim", sim},   {"tf", tf},        {"fam", "momento"}, {"p", {20}},
            {"lado", 1},      {"filtro", false}, {"stop", 2.0}, {"barras", 10},     {"salida", "fija"},
            {"tp", 2.0}};
}

}  // namespace guion

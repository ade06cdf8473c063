// Filters on a higher time frame: candles of the higher frame made from the base bars, and the
// gene's mask on them mapped back so that a base bar sees only higher bars already closed.
#include <algorithm>
#include <string>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "engine/velas.hpp"
#include "generator/lab/caches.hpp"
#include "generator/lab/filtros.hpp"

namespace generador {

namespace {

constexpr std::int64_t MINUTO_NS = 60LL * 1000000000LL;

// Bin length of a higher frame; "1m" is never one.
std::int64_t bin_ns(std::string_view tf) {
    static constexpr std::pair<std::string_view, std::int64_t> BINS[] = {
        {"5m", 5}, {"10m", 10}, {"15m", 15}, {"30m", 30}, {"1h", 60}, {"4h", 240}, {"1d", 1440}};
    for (const auto& [clave, minutos] : BINS)
        if (clave == tf) return minutos * MINUTO_NS;
    throw comun::ErrorClave(std::string(tf));
}

// Typical length of one base bar: the median gap between bar starts, 0 for 2 bars or fewer.
std::int64_t paso(std::span<const std::int64_t> ts) {
    if (ts.size() <= 2) return 0;
    std::vector<std::int64_t> d(ts.size() - 1);
    for (std::size_t i = 0; i + 1 < ts.size(); ++i) d[i] = ts[i + 1] - ts[i];
    const std::size_t m = d.size() / 2;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(m), d.end());
    if (d.size() % 2) return d[m];
    const std::int64_t alto = d[m];
    const std::int64_t bajo = *std::max_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(m));
    // The mean of the two middle gaps, cut toward zero.
    return bajo + (alto - bajo) / 2;
}

}  // namespace

std::vector<std::int64_t> visibles(std::span<const std::int64_t> ts, std::span<const std::int64_t> fin) {
    std::vector<std::int64_t> r(ts.size());
    const std::int64_t p = paso(ts);
    for (std::size_t i = 0; i < ts.size(); ++i) {
        // Higher bars ending at or before this bar's end have closed.
        const auto cerradas = std::upper_bound(fin.begin(), fin.end(), ts[i] + p) - fin.begin();
        r[i] = static_cast<std::int64_t>(cerradas) - 1;
    }
    return r;
}

std::shared_ptr<const Superior> superior(const motor::Datos& D, std::string_view tf) {
    auto& c = caches(D);
    const std::string clave(tf);
    if (auto r = hallar(c, c.sup, clave)) return *r;
    const std::int64_t bin = bin_ns(tf);
    motor::Velas base;
    base.t_ns = D.ts;
    base.open = D.o;
    base.high = D.h;
    base.low = D.l;
    base.close = D.c;
    base.volume = D.v;
    base.tiene_volumen = true;
    const motor::Velas agregadas = motor::remuestrear(base, bin);
    auto sup = std::make_shared<Superior>();
    sup->S = std::make_shared<const motor::Datos>(agregadas);
    sup->fin.resize(agregadas.filas());
    for (std::size_t j = 0; j < agregadas.filas(); ++j) sup->fin[j] = agregadas.t_ns[j] + bin;
    return guardar(c, c.sup, clave, std::shared_ptr<const Superior>(std::move(sup)));
}

std::shared_ptr<const motor::Mascara> filtro_sup(const motor::Datos& D, const comun::Json& f) {
    comun::EstiloJson ordenado;
    ordenado.ordenar = true;
    const std::string q = comun::escribir_json(f, ordenado);
    auto& c = caches(D);
    if (auto r = hallar(c, c.fsup, q)) return *r;

    const auto sup = superior(D, comun::texto(comun::en(f, "tf"), "tf"));
    comun::Json g = f;
    g.erase("tf");
    // The direction acts on the higher bars, before the mapping.
    const motor::Mascara v = filtro(*sup->S, g);
    auto m = std::make_shared<motor::Mascara>(D.n);
    if (sup->S->n > 0) {
        const std::vector<std::int64_t> j = visibles(D.ts, sup->fin);
        for (motor::Barra i = 0; i < D.n; ++i)
            if (j[i] >= 0 && v[j[i]]) m->poner(i);
    }
    return guardar(c, c.fsup, q, std::shared_ptr<const motor::Mascara>(std::move(m)),
                   bytes_compartida<motor::Mascara>(D), PRESUPUESTO_MASCARAS);
}

}  // namespace generador

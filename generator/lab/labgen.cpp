#include "generator/lab/labgen.hpp"

#include <algorithm>
#include <utility>

#include "engine/mercados.hpp"
#include "engine/velas.hpp"
#include "engine/senales.hpp"
#include "generator/lab/mascaras.hpp"
#include "generator/lab/senal.hpp"
#include "generator/lab/simulacion.hpp"

namespace generador {

LabGen::LabGen(std::string_view clase) : motor::Lab(clase) { instalar_simulacion(); }

LabGen::LabGen(motor::Mercados ms) : motor::Lab(std::move(ms)) { instalar_simulacion(); }

std::shared_ptr<const Serie> LabGen::supertrend(const motor::Datos& D, int n, double mult) {
    return generador::supertrend(D, n, mult);
}

std::shared_ptr<const Ichimoku> LabGen::ichimoku(const motor::Datos& D) {
    return generador::ichimoku(D);
}

std::shared_ptr<const Diario> LabGen::diario(const motor::Datos& D) {
    return generador::diario(D);
}

std::shared_ptr<const Serie> LabGen::vwap(const motor::Datos& D) {
    return generador::vwap(D);
}

motor::Mascara LabGen::senal(const motor::Datos& D, std::string_view fam, const comun::Json& p, double lado) const {
    const std::vector<double> numeros = motor::parametros(p);
    return generador::senal(D, fam, numeros, lado);
}

motor::Mascara LabGen::filtro(const motor::Datos& D, const comun::Json& f) {
    return generador::filtro(D, f);
}

std::shared_ptr<const Superior> LabGen::superior(const motor::Datos& D, std::string_view tf) {
    return generador::superior(D, tf);
}

std::shared_ptr<const motor::Mascara> LabGen::filtro_sup(const motor::Datos& D, const comun::Json& f) {
    return generador::filtro_sup(D, f);
}

std::shared_ptr<const motor::Mascara> LabGen::mascaras(const motor::Clave& k, const motor::Datos& D,
                                                       const comun::Json& x, int lado) const {
    return generador::mascaras(k, D, x, lado);
}

std::shared_ptr<const motor::Datos> prefijo(const motor::Datos& D, motor::Barra m) {
    auto& c = caches(D);
    if (auto r = hallar(c, c.prefijos, m)) return *r;
    motor::Velas v;
    const auto corte = static_cast<std::ptrdiff_t>(m);
    v.t_ns.assign(D.ts.begin(), D.ts.begin() + corte);
    v.open.assign(D.o.begin(), D.o.begin() + corte);
    v.high.assign(D.h.begin(), D.h.begin() + corte);
    v.low.assign(D.l.begin(), D.l.begin() + corte);
    v.close.assign(D.c.begin(), D.c.begin() + corte);
    v.volume.assign(D.v.begin(), D.v.begin() + corte);
    v.tiene_volumen = true;
    // Bytes of n bars in a data object: open, high, low, close, ATR, EMA, volume and time.
    const auto barras = [](motor::Barra n) {
        return static_cast<std::size_t>(std::max<motor::Barra>(n, 0)) * (7 * sizeof(double) + sizeof(std::int64_t));
    };
    return guardar(c, c.prefijos, m, std::make_shared<const motor::Datos>(v), barras(m),
                   PREFIJOS_POR_DATOS * barras(D.n));
}

namespace {

// A mask of D's first bars as a mask of all n bars, false after them.
motor::Mascara ampliada(const motor::Mascara& m, motor::Barra n) {
    motor::Mascara r(n);
    const auto& w = m.palabras();
    for (std::size_t i = 0; i < w.size(); ++i) r.poner_palabra(i, w[i]);
    return r;
}

// The run walks entries before `fin` and keeps trades that exit before it: beyond it the
// masks may as well be false. Worth a data object of its own only when it saves a good part,
// and not for the longest minute histories, whose copy would cost more memory than it saves.
constexpr double PARTE_MAXIMA = 0.9;
constexpr motor::Barra BARRAS_MAXIMAS_PREFIJO = 1000000;

}  // namespace

std::vector<motor::Operacion> LabGen::correr(const comun::Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                             std::int64_t tb, double mult, bool retraso) {
    const std::optional<std::int64_t> previo = std::exchange(hasta_, tb);
    try {
        auto r = correr_con_riesgo(c, mb, ta, tb, mult, retraso);
        hasta_ = previo;
        return r;
    } catch (...) {
        hasta_ = previo;
        throw;
    }
}

void LabGen::preparar_mascaras(const comun::Json& c, const std::vector<motor::Clave>& mb, std::int64_t tb) {
    const std::string& tf = comun::texto(comun::en(c, "tf"), "tf");
    const std::optional<std::int64_t> previo = std::exchange(hasta_, tb);
    try {
        for (const auto& k : mb) sen(k, c, *datos(k, tf));
        hasta_ = previo;
    } catch (...) {
        hasta_ = previo;
        throw;
    }
}

motor::SenalesPtr LabGen::sen(const motor::Clave& k, const comun::Json& c, const motor::Datos& D) {
    const auto gen = c.find("gen");
    if (gen == c.end()) return motor::Lab::sen(k, c, D);
    const double lado_c = comun::numero(comun::en(c, "lado"), "lado");
    const int lado = lado_c > 0 ? 1 : lado_c < 0 ? -1 : 0;
    const bool contraria = comun::texto(comun::en(c, "salida"), "salida") == "contraria";
    // Masks over the bars before the end of the segment only, when that saves enough.
    const motor::Datos* base = &D;
    std::shared_ptr<const motor::Datos> corto;
    if (hasta_) {
        const motor::Barra fin = motor::primera_barra(D, *hasta_);
        if (fin > 0 && fin <= BARRAS_MAXIMAS_PREFIJO && static_cast<double>(fin) < PARTE_MAXIMA * static_cast<double>(D.n)) {
            corto = prefijo(D, fin);
            base = corto.get();
        }
    }
    // Both sides: each side's mask, each the other's opposite one.
    const int propio = lado == 0 ? 1 : lado;
    const auto m = mascaras(k, *base, *gen, propio);
    motor::Mascara op = contraria || lado == 0 ? *mascaras(k, *base, *gen, -propio) : motor::Mascara(D.n);
    auto s = std::make_shared<motor::Senales>();
    motor::Mascara propia = corto ? ampliada(*m, D.n) : *m;
    if (corto && (contraria || lado == 0)) op = ampliada(op, D.n);
    if (propio > 0) {
        s->compra = std::move(propia);
        s->venta = std::move(op);
    } else {
        s->compra = std::move(op);
        s->venta = std::move(propia);
    }
    return s;
}

std::vector<motor::Clave> LabGen::miembros(const comun::Json& c) {
    const auto cartera = c.find("cartera");
    if (cartera == c.end() || !cartera->is_array()) return motor::Lab::miembros(c);
    std::vector<motor::Clave> mb;
    for (const auto& [k, tabla] : ms()) {
        // Class, symbol, then usable: each key is read only once the test before holds.
        if (k.clase != comun::texto(comun::en(c, "clase"), "clase")) continue;
        const bool nombrado = std::ranges::any_of(
            *cartera, [&](const comun::Json& s) { return s.is_string() && s.get_ref<const std::string&>() == k.simbolo; });
        if (!nombrado) continue;
        if (motor::usable(k, comun::texto(comun::en(c, "tf"), "tf"), ms())) mb.push_back(k);
    }
    return mb;
}

}  // namespace generador

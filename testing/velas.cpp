/*
 * Generates candle tables from seeded walks or given closes, and turns tables into candle-file
 * text. Each walk carries one running price from bar to bar and draws from a generator local to
 * the call, so the seed and the arguments determine the table. The order and number of draws are
 * part of the result: adding, dropping or moving one changes the bars after it. The writer
 * serialises row by row and hands the finished text over in a single write.
 */
#include "testing/velas.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/archivos.hpp"
#include "common/azar.hpp"
#include "common/numeros.hpp"

namespace prueba {

motor::Velas paseo(std::size_t n, std::uint64_t semilla, bool volumen, std::int64_t inicio_ns, std::int64_t paso_ns) {
    comun::Azar g(semilla);
    motor::Velas v;
    double precio = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double abre = precio;
        const double cierra = abre * (1 + g.normal(0, 0.01));
        // Scaling the larger body end by a factor of at least 1 keeps the high on or above both
        // open and close.
        const double alto = std::max(abre, cierra) * (1 + std::abs(g.normal(0, 0.004)));
        const double bajo = std::min(abre, cierra) * (1 - std::abs(g.normal(0, 0.004)));
        v.t_ns.push_back(inicio_ns + static_cast<std::int64_t>(i) * paso_ns);
        v.open.push_back(abre);
        v.high.push_back(alto);
        v.low.push_back(bajo);
        v.close.push_back(cierra);
        // Without volume no uniform number is drawn, so the same seed gives the same first bar but
        // different prices from the second on.
        v.volume.push_back(volumen ? std::round(1000 + 4000 * g.uniforme()) : 0.0);
        precio = cierra;
    }
    v.tiene_volumen = volumen;
    return v;
}

motor::Velas paseo_con_eventos(std::size_t n, std::uint64_t semilla, std::int64_t inicio_ns, std::int64_t paso_ns) {
    comun::Azar g(semilla);
    motor::Velas d;
    d.tiene_volumen = true;
    double precio = 100;
    for (std::size_t i = 0; i < n; ++i) {
        // About one bar in five opens up to 0.6 % away from the previous close; the others open
        // exactly on it.
        const double o = g.uniforme() < 0.2 ? precio * (1 + g.uniforme(-0.006, 0.006)) : precio;
        // About one bar in ten has a body of at most 0.02 % of its open, the near-doji case; the
        // rest move up to 1 %.
        const double c =
            g.uniforme() < 0.1 ? o * (1 + g.uniforme(-0.0002, 0.0002)) : o * (1 + g.uniforme(-0.01, 0.01));
        d.t_ns.push_back(inicio_ns + static_cast<std::int64_t>(i) * paso_ns);
        d.open.push_back(o);
        d.close.push_back(c);
        d.high.push_back(std::max(o, c) * (1 + g.uniforme(0, 0.004)));
        d.low.push_back(std::min(o, c) * (1 - g.uniforme(0, 0.004)));
        // The base runs from 1000 to 4000, and about one bar in twenty is multiplied by 4,
        // reaching 16000 at most.
        d.volume.push_back(1000 * (1 + g.uniforme(0, 3)) * (g.uniforme() < 0.05 ? 4 : 1));
        precio = c;
    }
    return d;
}

motor::Velas paseo_lognormal(std::size_t n, std::uint64_t semilla, std::int64_t inicio_ns, std::int64_t paso_ns,
                             ExtrasPaseo extras) {
    comun::Azar azar(semilla);
    motor::Velas v;
    v.tiene_volumen = extras.volumen;
    double p = 100;
    for (std::size_t i = 0; i < n; ++i) {
        // A zero jump takes no draw at all, so turning jumps on also shifts the later random
        // numbers.
        const double o = extras.salto > 0 ? p * (1 + azar.uniforme(-extras.salto, extras.salto)) : p;
        p = o * std::exp(azar.normal(0, 0.004));
        v.t_ns.push_back(inicio_ns + static_cast<std::int64_t>(i) * paso_ns);
        v.open.push_back(o);
        v.high.push_back(std::max(o, p) * (1 + std::abs(azar.normal(0, 0.002))));
        v.low.push_back(std::min(o, p) * (1 - std::abs(azar.normal(0, 0.002))));
        v.close.push_back(p);
        // When volume is off the column stays empty rather than filled with zeros, and texto_velas
        // then writes empty fields.
        if (extras.volumen) v.volume.push_back(1000 + std::round(4000 * azar.uniforme()));
    }
    return v;
}

motor::Velas paseo_minutos(std::size_t n, std::uint64_t semilla) {
    comun::Azar azar(semilla);
    motor::Velas d;
    double x = 1.1;
    for (std::size_t i = 0; i < n; ++i) {
        const double o = x;
        x *= 1 + azar.normal(0, 0.0005);
        d.t_ns.push_back((1'483'340'400 + static_cast<std::int64_t>(i) * 60) * SEGUNDO_NS);
        d.open.push_back(o);
        d.high.push_back(std::max(o, x) * 1.0002);
        d.low.push_back(std::min(o, x) * 0.9998);
        d.close.push_back(x);
        d.volume.push_back(static_cast<double>(i % 97));
    }
    return d;
}

motor::Velas mercado_horario(const MercadoHorario& m) {
    comun::Azar g(m.semilla);
    motor::Velas v;
    double p = 1.1;
    for (std::size_t i = 0; i < m.barras; ++i) {
        const double o = p, c = o * (1 + g.normal(m.deriva, 0.002));
        v.t_ns.push_back(m.inicio_ns + static_cast<std::int64_t>(i) * HORA_NS);
        // Only the stored values are rounded. The next open comes from the same unrounded c as
        // this close, so the two still match after rounding.
        v.open.push_back(comun::redondear(o, 6));
        v.high.push_back(comun::redondear(std::max(o, c) * m.sube, 6));
        v.low.push_back(comun::redondear(std::min(o, c) * m.baja, 6));
        v.close.push_back(comun::redondear(c, 6));
        v.volume.push_back(m.volumen(i));
        p = c;
    }
    return v;
}

motor::Velas de_cierres(const std::vector<double>& cierres, std::int64_t inicio_ns, std::int64_t paso_ns) {
    motor::Velas v;
    for (std::size_t i = 0; i < cierres.size(); ++i) {
        // The first bar has no predecessor and opens on its own close. Closes 1.0, 1.2, 1.1 give
        // opens 1.0, 1.0, 1.2. An empty list never enters the loop, so cierres[0] is not touched.
        const double abre = i ? cierres[i - 1] : cierres[0];
        v.t_ns.push_back(inicio_ns + static_cast<std::int64_t>(i) * paso_ns);
        v.open.push_back(abre);
        v.high.push_back(std::max(abre, cierres[i]));
        v.low.push_back(std::min(abre, cierres[i]));
        v.close.push_back(cierres[i]);
        v.volume.push_back(1000);
    }
    return v;
}

namespace {

void anexar_segundos(std::string& out, std::int64_t t_ns) {
    if (t_ns < 0) out += '-';
    // Negating after the conversion to unsigned keeps the lowest 64-bit value well defined, where
    // a signed negation would overflow.
    const auto abs = t_ns < 0 ? -static_cast<std::uint64_t>(t_ns) : static_cast<std::uint64_t>(t_ns);
    out += std::to_string(abs / SEGUNDO_NS);
    if (const auto frac = abs % SEGUNDO_NS) {
        std::string cifras = std::to_string(frac);
        // Leading zeros restore the nine-digit place value before trailing zeros are cut:
        // 1050000000 ns leaves 50000000, padded to 050000000, and the text becomes 1.05. The
        // fraction is nonzero here, so a digit to stop at always exists.
        cifras.insert(0, 9 - cifras.size(), '0');
        out += '.' + cifras.substr(0, cifras.find_last_not_of('0') + 1);
    }
}

}  // namespace

std::string texto_velas(const motor::Velas& d) {
    std::string out;
    for (std::size_t fila = 0; fila < d.filas(); ++fila) {
        anexar_segundos(out, d.t_ns[fila]);
        for (const auto* columna : {&d.open, &d.high, &d.low, &d.close, &d.volume}) {
            out += ',';
            // The comma is already written, so a skipped value keeps its place and each row has
            // six fields. The size check comes first because a column may be shorter than the time
            // column.
            if (fila < columna->size() && !std::isnan((*columna)[fila])) comun::anexar_repr(out, (*columna)[fila]);
        }
        out += '\n';
    }
    return out;
}

void escribir_velas(const std::filesystem::path& ruta, const motor::Velas& v) {
    std::filesystem::create_directories(ruta.parent_path());
    comun::escribir_atomico(ruta, texto_velas(v));
}

}  // namespace prueba

/*
 * Cuts a span into windows, optimises a genome on the in-sample part of each window, runs the
 * result on the part that follows, and judges the out-of-sample trades joined together. The core
 * walk_forward takes its evaluations through a function, and the overload with a lab wraps evaluar
 * into one. In the same way matriz_con runs a grid over any walk-forward function, and matriz_wf
 * supplies the real one. Windows and combinations run one after another and draw from one shared
 * generator, so changing their order changes the draws each receives.
 */
#include "robustness/walk_forward.hpp"

#include <algorithm>
#include <iostream>
#include <string>

#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "engine/medir.hpp"
#include "generator/genoma/estrategia.hpp"
#include "robustness/estudio.hpp"
#include "robustness/optimizador.hpp"
#include "robustness/textos.hpp"

namespace robustez {

namespace {

// A number as the progress line writes it: whole numbers bare, reals in shortest form.
std::string numero(const Json& v) {
    if (v.is_number_integer() || v.is_number_unsigned()) return comun::texto_entero(v.get<std::int64_t>());
    // Reading a null as a double throws, so the caller must handle a missing annual before coming
    // here.
    return comun::repr(v.get<double>());
}

std::string clave_combinacion(int tramos, double fuera) {
    // The percentage loses its fraction, so the shares of one matrix must differ in whole percent:
    // 0.151 and 0.155 would both give 15 and the later entry would replace the earlier one.
    return std::to_string(tramos) + "×" + std::to_string(comun::truncar(fuera * 100)) + "%";
}

// Some 3 × 3 block of neighbouring cells all true.
bool hay_bloque(const std::vector<std::vector<bool>>& celdas) {
    // The width is taken from the first row, so the rows must have equal length. Adding 3 in the
    // loop conditions, instead of subtracting it from the unsigned sizes, keeps a grid with fewer
    // than three rows or columns from wrapping round.
    const std::size_t filas = celdas.size(), columnas = filas ? celdas[0].size() : 0;
    for (std::size_t i = 0; i + 3 <= filas; ++i)
        for (std::size_t j = 0; j + 3 <= columnas; ++j) {
            bool todas = true;
            for (std::size_t fila = i; fila < i + 3 && todas; ++fila)
                for (std::size_t col = j; col < j + 3 && todas; ++col) todas = celdas[fila][col];
            if (todas) return true;
        }
    return false;
}

}  // namespace

std::vector<Ventana> ventanas(std::int64_t ta, std::int64_t tr, int tramos, double fuera, bool anclado) {
    // Offsets from ta in double precision: adding ta (about 1.7e18) first would cost the
    // times hundreds of nanoseconds of rounding.
    const double total = static_cast<double>(tr - ta);
    // The span holds one in-sample part and all the out-of-sample parts: W × (1 - fuera) + tramos
    // × fuera × W. Solving for W with 5 windows and 0.25 gives total / 2.
    const double W = total / (1 - fuera + tramos * fuera);
    const double F = fuera * W;
    const double D = W - F;
    // The lower limit keeps an empty span from dividing by zero below.
    const double anos_total = std::max(total / motor::ANO, 1e-9);
    std::vector<Ventana> v;
    v.reserve(static_cast<std::size_t>(tramos));
    for (int k = 0; k < tramos; ++k) {
        // Rolling windows advance by one out-of-sample part, so that each of these parts starts
        // where the previous one ended.
        const double ini = anclado ? 0.0 : k * F;
        const double fin_d = D + k * F;
        const double fin_f = fin_d + F;
        // 30 trades scaled by the share of the span the in-sample part covers.
        const std::int64_t min_ops = std::max<std::int64_t>(comun::truncar((fin_d - ini) / motor::ANO * 30 / anos_total), 5);
        v.push_back({ta + comun::truncar(ini), ta + comun::truncar(fin_d), ta + comun::truncar(fin_f), min_ops});
    }
    return v;
}

Json walk_forward(const EvaluadorTramo& ev, const Json& x, std::int64_t ta, std::int64_t tr, const OpcionesWF& o,
                  comun::Azar& azar) {
    Json filas = Json::array();
    std::vector<double> unidas, dentro;
    int ganadoras = 0;
    for (const Ventana& v : ventanas(ta, tr, o.tramos, o.fuera, o.anclado)) {
        // Every window starts again from the given genome.
        const Evaluador en_muestra = [&](const Json& y) { return ev(y, v.ini, v.fin_d).m; };
        Optimo mejor = optimizar(en_muestra, x, Busqueda{o.presupuesto, false, v.min_ops}, azar);
        // The chosen genome meets the out-of-sample part once, after the search is over, so these
        // figures cannot influence the choice.
        Evaluacion e = ev(mejor.x, v.fin_d, v.fin_f);
        // Windows come in time order, so the joined trades do too.
        for (const motor::Operacion& op : e.o) unidas.push_back(op.neto);
        if (e.m && e.m->anual > 0) ++ganadoras;
        // Windows without in-sample measures are left out of the mean: annuals of 20 and 10 with
        // three windows missing average 15. The share of winners still divides by all the windows.
        if (mejor.m) dentro.push_back(mejor.m->anual);
        filas.push_back({{"tramo", static_cast<std::int64_t>(filas.size() + 1)},
                         {"dentro", mejor.m ? generador::registro(*mejor.m) : Json()},
                         {"fuera", e.m ? generador::registro(*e.m) : Json()},
                         {"desde", generador::fecha_utc(v.fin_d)},
                         {"hasta", generador::fecha_utc(v.fin_f)}});
    }
    const double W = static_cast<double>(tr - ta) / (1 - o.fuera + o.tramos * o.fuera);
    std::optional<motor::Medidas> medidas;
    // The years are those the out-of-sample parts cover together, not the whole span: with 5
    // windows and 0.25 they are 5/8 of it. Dividing by the full span would understate the annual.
    if (!unidas.empty()) medidas = motor::medir(unidas, o.tramos * (o.fuera * W) / motor::ANO);
    double dentro_medio = 0.0;
    for (double a : dentro) dentro_medio += a;
    if (!dentro.empty()) dentro_medio /= static_cast<double>(dentro.size());
    // A mean of zero or less gives 0 because the ratio would mislead: -10 outside over -5 inside
    // would read as 2.
    const double wfe = medidas && dentro_medio > 0 ? medidas->anual / dentro_medio : 0.0;
    const double share = static_cast<double>(ganadoras) / o.tramos;
    // The rule reads unrounded values; rounding first would let 0.4999 pass as 0.5. Testing
    // medidas first also guards the accesses after it. With 5 windows, 3 winners reach the share
    // of 0.6.
    const bool ok = medidas && medidas->anual > 0 && wfe >= 0.5 && share >= 0.6 && medidas->pf >= 1.2;
    return Json{{"ok", ok},
                {"tramos", std::move(filas)},
                {"fuera", medidas ? medidas->json() : Json()},
                {"wfe", comun::redondear(wfe, 2)},
                {"tramos_ganadores", comun::redondear(share, 2)},
                {"dentro_medio", comun::redondear(dentro_medio, 2)}};
}

Json walk_forward(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                  std::int64_t ta, std::int64_t tr, int tramos, double fuera, std::size_t presupuesto, bool anclado) {
    const EvaluadorTramo ev = [&](const Json& y, std::int64_t a, std::int64_t z) {
        return evaluar(lab, cfg, y, mb, a, z);
    };
    return walk_forward(ev, x, ta, tr, OpcionesWF{tramos, fuera, presupuesto, anclado}, rng());
}

Json matriz_con(const CorridaWF& wf, const std::vector<int>& tramos, const std::vector<double>& fueras,
                std::ostream& salida) {
    std::vector<std::vector<bool>> celdas(tramos.size(), std::vector<bool>(fueras.size(), false));
    Json detalle = Json::object();
    std::int64_t aprobadas = 0;
    for (std::size_t i = 0; i < tramos.size(); ++i)
        for (std::size_t j = 0; j < fueras.size(); ++j) {
            const Json r = wf(tramos[i], fueras[j]);
            const bool ok = r.at("ok").get<bool>();
            celdas[i][j] = ok;
            aprobadas += ok;
            const Json& f = r.at("fuera");
            // Without joined trades "fuera" is null, and the annual stays null in the detail.
            const Json anual = f.is_object() ? f.at("anual") : Json();
            detalle[clave_combinacion(tramos[i], fueras[j])] = Json::array({ok, r.at("wfe"), anual});
            salida << textos::MATRIZ_LINEA << tramos[i] << textos::MATRIZ_TRAMOS << comun::truncar(fueras[j] * 100)
                   << textos::MATRIZ_FUERA << (ok ? textos::MATRIZ_SI : textos::MATRIZ_NO) << textos::MATRIZ_WFE
                   << numero(r.at("wfe")) << textos::MATRIZ_ANUAL
                   << (anual.is_null() ? std::string(textos::MATRIZ_AUSENTE) : numero(anual)) << textos::MATRIZ_FIN
                   << std::endl;  // flushed: the task log shows each combination as it ends
        }
    // The verdict needs a block, not a count: many passing cells scattered over the grid still
    // fail.
    return Json{{"ok", hay_bloque(celdas)},
                {"aprobadas", aprobadas},
                {"total", static_cast<std::int64_t>(tramos.size() * fueras.size())},
                {"detalle", std::move(detalle)}};
}

Json matriz_wf(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
               std::int64_t ta, std::int64_t tr, std::size_t presupuesto, const std::vector<int>& tramos,
               const std::vector<double>& fueras) {
    const CorridaWF wf = [&](int t, double f) {
        return walk_forward(lab, cfg, x, mb, ta, tr, t, f, presupuesto, false);
    };
    return matriz_con(wf, tramos, fueras, std::cout);
}

}  // namespace robustez

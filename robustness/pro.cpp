/*
 * Runs the whole robustness study of one strategy and turns it into a verdict. The task entry
 * reads the arguments and calls the study, which loads the strategy, measures it unaltered, then
 * puts the same laboratory, genome and time range through the optimiser, walk-forward, permutation
 * and two Monte Carlo tests. Each step adds its record to one run object, from which the stored
 * summary is taken at the end. The order matters: permutation and price noise draw from the same
 * module generator, so moving or resizing the first changes the numbers of the second.
 */
#include "robustness/pro.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "common/entradas.hpp"
#include "common/fallos.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/estrategia.hpp"
#include "robustness/estudio.hpp"
#include "robustness/montecarlo.hpp"
#include "robustness/optimizador.hpp"
#include "robustness/permutacion.hpp"
#include "robustness/precios.hpp"
#include "robustness/textos.hpp"
#include "robustness/walk_forward.hpp"
#include "tasks/tareas.hpp"

namespace robustez {

namespace {

// The amount of work given to each test. The two constants below are filled by position, so a
// field added or moved here must be matched in both.
struct Presupuestos {
    std::size_t optimizador, por_tramo, variantes;
    std::int64_t repeticiones_precios;
};
constexpr Presupuestos RAPIDO{20, 12, 40, 10};
constexpr Presupuestos COMPLETO{60, 25, 120, 30};

std::string f(const Json& v) { return comun::forma_texto(v); }
// A field of a statistics record that may be absent or empty.
std::string campo(const Json& r, const char* k) {
    return r.is_object() && r.contains(k) ? f(r.at(k)) : std::string("None");
}

}  // namespace

// The limit follows the number of tests. The quick run has 4, so 3 passes give "DUDOSA" and 2 give
// "FRÁGIL"; the full run has 5 and needs 4 for "DUDOSA". An empty list counts as all passed.
Veredicto veredicto(const std::vector<bool>& resultados, bool rapido) {
    Veredicto v;
    v.pruebas = static_cast<int>(resultados.size());
    for (bool r : resultados) v.pasadas += r;
    if (v.pasadas == v.pruebas)
        v.texto = rapido ? "ORIENTATIVA" : "ROBUSTA";
    else if (v.pasadas >= v.pruebas - 1)
        v.texto = "DUDOSA";
    else
        v.texto = "FRÁGIL";
    return v;
}

std::string porcentaje_entero(const Json& v) {
    return comun::texto_entero(comun::redondear_entero(v.get<double>() * 100));
}

// Comparing with true instead of converting to bool means that a null or non-boolean "ok" gives
// the cross without throwing.
const char* marca(const Json& r) {
    return r.is_object() && r.contains("ok") && r.at("ok") == true ? textos::MATRIZ_SI : textos::MATRIZ_NO;
}

// The run must already hold "veredicto", since at() throws on a missing key. Only the matrix and
// the "ok" of the trades record may be absent, and they become null.
Json resumen(const Json& run, const std::string& hora) {
    const Json& wf = run.at("walk_forward");
    const Json& ops = run.at("mc_ops");
    return Json{{"veredicto", run.at("veredicto")},
                {"hora", hora},
                {"wf", wf.at("ok")},
                {"wfe", wf.at("wfe")},
                {"matriz", run.contains("matriz_wf") ? run.at("matriz_wf").at("ok") : Json()},
                {"spp", run.at("spp").at("ok")},
                {"mc_ops", ops.contains("ok") ? ops.at("ok") : Json()},
                {"mc_precios", run.at("mc_precios").at("ok")}};
}

Json estudiar(const std::string& ident, const std::string& carpeta, bool rapido, std::ostream& out) {
    const auto t0 = std::chrono::steady_clock::now();
    const Presupuestos p = rapido ? RAPIDO : COMPLETO;
    Cargada s = cargar(ident, carpeta);
    auto& lab = *s.lab;
    const auto ta = s.t.ta, tr = s.t.tr;

    const Json reglas = s.b.value("reglas", Json::object());
    out << textos::CABECERA << ident << " · " << f(s.b.value("mercado", Json())) << " " << f(s.b.value("tf", Json()))
        << " · " << f(reglas.is_object() ? reglas.value("entrada", Json()) : Json()) << "\n";
    out << textos::DATOS_USADOS << generador::fecha_utc(ta) << " → " << generador::fecha_utc(tr) << textos::RESERVA_FUERA
        << std::endl;

    // The baseline. Its measures feed the optimiser's gain and the reference of the Monte Carlo
    // tests, and its trades are the sample of the first of these, so the study stops here without
    // it.
    const Evaluacion e0 = evaluar(lab, s.cfg, s.x, s.mb, ta, tr);
    if (!e0.m) {
        out << textos::SIN_MEDIDAS << std::endl;
        throw Parada(textos::SIN_MEDIDAS_ERROR);
    }
    const Json m0 = generador::registro(*e0.m);
    const double anos = static_cast<double>(tr - ta) / motor::ANO;
    out << "  Original: " << f(m0["anual"]) << " %/año · PF " << f(m0["pf"]) << " · caída " << f(m0["caida"])
        << " % · " << f(m0["ops"]) << " ops" << std::endl;

    Json run = Json::object();
    out << "\n1 · OPTIMIZADOR (genético, todo el periodo)" << std::endl;
    const Optimo o = optimizar(lab, s.cfg, s.x, s.mb, ta, tr, p.optimizador, "genetico", 30);
    const Json mejor = o.m ? generador::registro(*o.m) : Json();
    // "mejora" is a difference in annual points: 14.2 against 11.7 gives 2.5, and null when the
    // search measured nothing. This record only informs; it is not among the outcomes that decide
    // the verdict.
    run["optimizador"] = Json{{"evaluadas", static_cast<std::int64_t>(o.evaluadas)},
                              {"mejor", mejor},
                              {"original", m0},
                              {"mejora", o.m ? Json(comun::redondear(o.m->anual - e0.m->anual, 2)) : Json()}};
    out << "  " << o.evaluadas << " variantes · mejor " << campo(mejor, "anual") << " %/año (original "
        << f(m0["anual"]) << "). Ojo: optimizar en todo el periodo es SOBREAJUSTE; solo orienta." << std::endl;

    out << "\n2 · WALK-FORWARD (5 tramos, 25 % fuera)" << std::endl;
    const Json wf = walk_forward(lab, s.cfg, s.x, s.mb, ta, tr, 5, 0.25, p.por_tramo, false);
    run["walk_forward"] = wf;
    // A segment may lack its measures inside or outside. value() covers the missing key and campo
    // the null record, so the line prints "None" instead of throwing.
    for (const auto& t : wf.at("tramos"))
        out << "    tramo " << f(t.at("tramo")) << ": dentro " << campo(t.value("dentro", Json()), "anual")
            << " %/año → fuera (" << f(t.at("desde")) << "→" << f(t.at("hasta")) << ") "
            << campo(t.value("fuera", Json()), "anual") << " %/año, " << campo(t.value("fuera", Json()), "ops")
            << " ops\n";
    out << "  " << marca(wf) << " fuera " << campo(wf.value("fuera", Json()), "anual") << " %/año · eficiencia WFE "
        << f(wf.at("wfe")) << " (≥ 0,5) · tramos ganadores " << porcentaje_entero(wf.at("tramos_ganadores"))
        << " % (≥ 60 %)" << std::endl;

    // The quick run leaves the "matriz_wf" key out altogether; resumen tests for it, and the
    // verdict below uses the same flag before reading it.
    if (!rapido) {
        out << "\n   MATRIZ WALK-FORWARD (4 × 4)" << std::endl;
        const Json mz = matriz_wf(lab, s.cfg, s.x, s.mb, ta, tr);
        run["matriz_wf"] = mz;
        out << "  " << marca(mz) << " " << f(mz.at("aprobadas")) << " de " << f(mz.at("total"))
            << " combinaciones aprobadas · bloque 3×3 aprobado: " << (mz.at("ok") == true ? "sí" : "no") << std::endl;
    }

    out << "\n3 · SPP (permutación de parámetros)" << std::endl;
    const Json sp = spp(lab, s.cfg, s.x, s.mb, ta, tr, p.variantes);
    run["spp"] = sp;
    out << "  " << marca(sp) << " " << f(sp.at("variantes")) << " variantes · ganan "
        << porcentaje_entero(sp.at("ganadoras")) << " % (≥ 80 %, mediana ≥ ½ original, peor 5 % > 0) · mediana "
        << f(sp.at("mediana")) << " %/año · peor 5 % " << f(sp.at("p5")) << " %/año · original "
        << f(sp.at("original")) << std::endl;

    out << "\n   MONTECARLO de operaciones (8.000 repeticiones)" << std::endl;
    // Works from the baseline's list of trades and never receives the laboratory, so no backtest
    // is repeated here.
    const Json mo = montecarlo_operaciones(e0.o, anos, 8000, 0.0005, e0.m->anual);
    run["mc_ops"] = mo;
    // With a "motivo" only that reason is printed; the figures of the other branch are read with
    // at(), which throws when one is missing.
    if (mo.contains("motivo"))
        out << "  ✘ " << mo.at("motivo").get<std::string>() << "\n";
    else
        out << "  " << marca(mo) << " caída real " << f(mo.at("caida_real")) << " % · caída 95 % de las veces mejor que "
            << f(mo.at("caida_95")) << " % · saltando 10 % de ops (peor 5 %) " << f(mo.at("anual_saltando_10pct_p5"))
            << " %/año · deslizamiento extra (peor 5 %) " << f(mo.at("anual_desliz_p5"))
            << " %/año · remuestreo (peor 5 %) " << f(mo.at("remuestreo_anual_p5")) << " %/año, caída "
            << f(mo.at("remuestreo_caida_95")) << " %" << std::endl;

    out << "\n   MONTECARLO de precios históricos (backtest sobre datos alterados)" << std::endl;
    // The 0.1 makes the deviation of each bar's shift a tenth of its ATR. With a baseline of 12 %
    // a year the median has to reach 6 %.
    const Json mp = montecarlo_precios(lab, s.cfg, s.x, s.mb, ta, tr, p.repeticiones_precios, 0.1, e0.m->anual);
    run["mc_precios"] = mp;
    out << "  " << marca(mp) << " " << f(mp.at("repeticiones")) << " repeticiones · ganan "
        << porcentaje_entero(mp.at("ganadoras")) << " % (≥ 80 %) · mediana " << f(mp.at("mediana"))
        << " %/año · peor 5 % " << f(mp.at("p5")) << " %/año" << std::endl;

    // The trades record may carry no "ok"; the default false then counts as a failed test instead
    // of an error.
    std::vector<bool> pruebas{wf.at("ok") == true, sp.at("ok") == true, mo.value("ok", false) == true,
                              mp.at("ok") == true};
    if (!rapido) pruebas.push_back(run["matriz_wf"].at("ok") == true);
    const Veredicto v = veredicto(pruebas, rapido);
    run["veredicto"] = v.texto;
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out << "\nVEREDICTO: " << v.texto << " (" << v.pasadas << " de " << v.pruebas << " pruebas) · "
        << comun::texto_entero(comun::redondear_entero(segundos)) << " s\n";

    // Any failure to save is only noted in the report: the study is finished by now and its record
    // is still returned.
    try {
        const Json r = resumen(run, comun::hora_local_texto(std::time(nullptr), "%d/%m/%Y %H:%M"));
        // Separate keys keep the summary of a quick run apart from that of a full one.
        generador::guardar_resultado(ident, rapido ? "pro_rapida" : "pro", r);
    } catch (...) {
        out << textos::NO_GUARDE << comun::texto_fallo(std::current_exception()) << ")\n";
    }
    out.flush();
    return run;
}

// The exit code tells whether the study could run, not how the strategy did: a "FRÁGIL" verdict
// also returns 0. A missing id or a Parada returns 1, and other exceptions pass through to the
// caller.
int tarea(const std::vector<std::string>& args) {
    tareas::prioridad_baja();
    if (args.empty()) {
        std::fprintf(stderr, "%s\n", textos::USO);
        return 1;
    }
    bool rapido = false;
    for (std::size_t i = 1; i < args.size(); ++i) rapido = rapido || args[i] == "rapido";
    try {
        estudiar(args[0], "", rapido, std::cout);
    } catch (const Parada& p) {
        // What was already reported goes out first, so the error line comes after it.
        std::cout.flush();
        std::fprintf(stderr, "%s\n", p.texto().c_str());
        return 1;
    }
    return 0;
}

void registrar_robustez() { comun::registrar_entrada("robustez", tarea); }

}  // namespace robustez

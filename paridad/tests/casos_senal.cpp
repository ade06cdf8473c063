/*
 * Builds the lists of genes the parity programs run, and says from which bar each can be compared.
 * Filter and signal cases come from walking the generator's catalogue and the exporter's supported
 * families, while whole genomes are drawn at random from a fixed seed. A filter case or genome is
 * known by its position: the programs that write MQL5 number their functions by it and the filter
 * test calls them by the same number. The order must therefore be the same on every run, and the
 * generated code must be rebuilt when a list changes.
 */
#include "paridad/tests/casos_senal.hpp"

#include <algorithm>
#include <cmath>

#include "export/senales.hpp"
#include "export/filtros.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/genoma.hpp"

namespace paridad {

namespace {

// Whole parameters are stored as JSON integers, so they print as 14 and not 14.0 in the gene and
// in the case name.
comun::Json numero(double v, bool decimal) {
    if (decimal) return v;
    return static_cast<long long>(std::llround(v));
}

const generador::Senal* del_catalogo(const std::string& fam) {
    for (const auto& s : generador::SENALES)
        if (s.clave == fam) return &s;
    return nullptr;
}

// The gene of type t with each field at one end of what the editor offers.
comun::Json gen_filtro(std::string_view t, bool alto) {
    comun::Json z = {{"t", std::string(t)}};
    for (const auto& c : *generador::campos_filtro(t)) {
        const std::string campo(c.campo);
        switch (c.forma) {
            case generador::FormaCampo::valores:
            case generador::FormaCampo::rango:
                z[campo] = (alto ? c.valores.back() : c.valores.front()).json();
                break;
            case generador::FormaCampo::dias:
                z[campo] = alto ? comun::Json::array({1, 3}) : comun::Json::array({0, 2, 4});
                break;
            case generador::FormaCampo::meses:
                z[campo] = alto ? comun::Json::array({6, 7}) : comun::Json::array({1, 3, 12});
                break;
            // Left unset here: casos_filtro writes the yes/no field itself, as "sobre", to cover
            // both answers.
            case generador::FormaCampo::si_no:
                break;
        }
    }
    return z;
}

bool tiene_sobre(std::string_view t) {
    for (const auto& c : *generador::campos_filtro(t))
        if (c.forma == generador::FormaCampo::si_no) return true;
    return false;
}

}  // namespace

std::vector<CasoFiltro> casos_filtro() {
    std::vector<CasoFiltro> t;
    const auto poner = [&t](comun::Json z) { t.push_back({z, z.dump()}); };
    for (const auto& f : generador::FILTROS)
        for (bool alto : {false, true})
            for (bool sobre : {true, false}) {
                // A type without a yes/no field would give the same gene twice, so it runs once
                // per end: two cases instead of four.
                if (!sobre && !tiene_sobre(f.clave)) continue;
                comun::Json z = gen_filtro(f.clave, alto);
                if (tiene_sobre(f.clave)) z["sobre"] = sobre;
                poner(z);
            }
    // Higher frames use the low end only; the high end is already covered on the strategy's own
    // bars.
    for (const auto& f : generador::FILTROS) {
        if (generador::es_sin_tf(f.clave)) continue;
        for (const auto& s : forjador::SEG_TF)
            for (bool sobre : {true, false}) {
                if (!sobre && !tiene_sobre(f.clave)) continue;
                comun::Json z = gen_filtro(f.clave, false);
                if (tiene_sobre(f.clave)) z["sobre"] = sobre;
                z["tf"] = std::string(s.tf);
                poner(z);
            }
    }
    return t;
}

std::vector<CasoSenal> casos_senal() {
    std::vector<CasoSenal> t;
    for (const std::string& fam : forjador::SOPORTADAS()) {
        if (fam == "patron") {
            // The parameter of "patron" is an index into the catalogue's patterns, so each pattern
            // gets a case instead of the ends of a range.
            for (std::size_t k = 0; k < generador::PATRONES.size(); ++k)
                t.push_back({fam, comun::Json::array({static_cast<long long>(k)}), fam + "[" + std::to_string(k) + "]"});
            continue;
        }
        const generador::Senal* s = del_catalogo(fam);
        // A family with no catalogue entry or no ranges still gets one case, with an empty
        // parameter list.
        if (!s || s->rangos().empty()) {
            t.push_back({fam, comun::Json::array(), fam});
            continue;
        }
        // Every parameter at its low end, at its high end, and at a point inside.
        for (const char* donde : {"bajo", "alto", "dentro"}) {
            comun::Json p = comun::Json::array();
            for (const auto& r : s->rangos()) {
                // The inner point lies a third of the way up, and whole parameters are floored: a
                // range of 5 to 30 gives 13.33, hence 13.
                double v = donde[0] == 'b' ? r.bajo : donde[0] == 'a' ? r.alto : r.bajo + (r.alto - r.bajo) / 3;
                if (!r.decimal) v = std::floor(v);
                p.push_back(numero(v, r.decimal));
            }
            t.push_back({fam, p, fam + " " + p.dump()});
        }
    }
    return t;
}

namespace {

// A parameter that is absent counts as 0, so families without parameters can be asked too.
int entero(const comun::Json& p, std::size_t k) {
    return p.is_array() && p.size() > k ? static_cast<int>(std::trunc(p[k].get<double>())) : 0;
}

// The MACD line's first bar, and the bars its fast seed needs to fade.
int desde_macd(int rapida, int lenta) {
    const double olvido = std::log(1e-12) / std::log(1.0 - 2.0 / (rapida + 1.0));
    return std::max(rapida, lenta) - 1 + 8 + static_cast<int>(std::ceil(olvido));
}

}  // namespace

int desde_senal(const CasoSenal& c) {
    const int n = entero(c.p, 0);
    if (c.fam == "interior" || c.fam == "fib_rebote" || c.fam == "fib_ruptura") return n + 3;
    if (c.fam == "nr7") return 8;
    if (c.fam == "macd") return desde_macd(n, entero(c.p, 1));
    return 0;
}

int desde_filtro(const comun::Json& z) {
    if (z["t"] == "macd_signo") return desde_macd(12, 26);
    // A window of n bars is first full at bar n - 1. A gene without "sobre" counts as true and
    // starts at 0. The result is in bars of the gene's own frame; the filter test turns it into
    // base bars when there is a "tf".
    if (z["t"] == "cerca_maximo" && !z.value("sobre", true)) return z.value("n", 0) - 1;
    return 0;
}

std::vector<comun::Json> genomas_operar() {
    comun::Json cfg = generador::con_defectos({{"tf", "1h"},
                                               {"entradas", {"mercado", "stop", "limite"}},
                                               {"breakeven", true},
                                               {"cierre_sesion", true}});
    comun::Json piezas = comun::Json::array();
    for (const auto& fam : forjador::SOPORTADAS()) piezas.push_back(fam);
    // Limits the draw to families the exporter can write, since genomas_a_mql5 throws on one
    // without a piece.
    cfg["piezas"] = piezas;
    // All 48 genomes come from this one generator in sequence, so changing the seed or the
    // configuration can change any of them.
    comun::Azar g(5152);
    std::vector<comun::Json> r;
    for (int k = 0; k < 48; ++k) r.push_back(generador::al_azar(cfg, g));
    return r;
}

}  // namespace paridad

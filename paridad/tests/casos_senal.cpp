#include "paridad/tests/casos_senal.hpp"

#include <cmath>

#include "export/senales.hpp"
#include "generator/genoma/catalogo.hpp"

namespace paridad {

namespace {

comun::Json numero(double v, bool decimal) {
    if (decimal) return v;
    return static_cast<long long>(std::llround(v));
}

const generador::Senal* del_catalogo(const std::string& fam) {
    for (const auto& s : generador::SENALES)
        if (s.clave == fam) return &s;
    return nullptr;
}

}  // namespace

std::vector<CasoSenal> casos_senal() {
    std::vector<CasoSenal> t;
    for (const std::string& fam : forjador::SOPORTADAS()) {
        if (fam == "patron") {
            for (std::size_t k = 0; k < generador::PATRONES.size(); ++k)
                t.push_back({fam, comun::Json::array({static_cast<long long>(k)}), fam + "[" + std::to_string(k) + "]"});
            continue;
        }
        const generador::Senal* s = del_catalogo(fam);
        if (!s || s->rangos().empty()) {
            t.push_back({fam, comun::Json::array(), fam});
            continue;
        }
        // Every parameter at its low end, at its high end, and at a point inside.
        for (const char* donde : {"bajo", "alto", "dentro"}) {
            comun::Json p = comun::Json::array();
            for (const auto& r : s->rangos()) {
                double v = donde[0] == 'b' ? r.bajo : donde[0] == 'a' ? r.alto : r.bajo + (r.alto - r.bajo) / 3;
                if (!r.decimal) v = std::floor(v);
                p.push_back(numero(v, r.decimal));
            }
            t.push_back({fam, p, fam + " " + p.dump()});
        }
    }
    return t;
}

}  // namespace paridad

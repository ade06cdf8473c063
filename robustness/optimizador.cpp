/*
 * Looks for a better-scoring genome by running moved copies and keeping the best. optimizar runs
 * the original first, then passes the same store of candidates to the grid or the genetic search,
 * which both add through Vistos::ev and refer to candidates by index. The store's size is the
 * budget spent, so a genome met again costs nothing. The best is replaced only on a strictly
 * higher score, so the result never scores below the original.
 */
#include "robustness/optimizador.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

#include "generator/genoma/genoma.hpp"

namespace robustez {

namespace {

struct Candidato {
    double nota;
    std::optional<generador::Estadisticas> m;
    Json x;
};

// The candidates of one call, each distinct genome run once; a genome seen before gives back
// the candidate stored first.
class Vistos {
public:
    Vistos(const Evaluador& evaluar_y, std::int64_t min_ops) : evaluar_y_(evaluar_y), puntuar_(min_ops) {}

    // The index of y's candidate; `nuevo` tells whether it was run now.
    std::size_t ev(Json y, bool* nuevo = nullptr) {
        // The key is taken before y is moved into the store. A failed run is stored too, with its
        // score of -99.0, so it uses budget and is not retried.
        std::string k = generador::clave(y);
        auto it = indices_.find(k);
        if (nuevo) *nuevo = it == indices_.end();
        if (it != indices_.end()) return it->second;
        std::optional<generador::Estadisticas> m = evaluar_y_(y);
        const double n = puntuar_(m);
        candidatos_.push_back({n, std::move(m), std::move(y)});
        indices_.emplace(std::move(k), candidatos_.size() - 1);
        return candidatos_.size() - 1;
    }
    // The reference lasts until ev adds a candidate, since growth may move the vector; both
    // searches finish with a parent genome before calling ev.
    const Candidato& operator[](std::size_t i) const { return candidatos_[i]; }
    std::size_t size() const { return candidatos_.size(); }

    // Moves the winner out of the store, so this must be the last use of it.
    Optimo resultado(std::size_t mejor) {
        Candidato& c = candidatos_[mejor];
        return {std::move(c.x), std::move(c.m), c.nota, candidatos_.size()};
    }

private:
    const Evaluador& evaluar_y_;
    Puntuador puntuar_;
    std::vector<Candidato> candidatos_;
    std::unordered_map<std::string, std::size_t> indices_;
};

// The paths come from the original x but are applied to the current best, so factors can compound:
// after 0.6 wins, 0.8 tries 0.48 of the original number, before any adjustment by the move.
void rejilla(Vistos& vistos, std::size_t& mejor, const Json& x, std::size_t presupuesto, const Movimientos& mov) {
    for (const auto& parametro : mov.parametros(x)) {
        for (double factor : FACTORES_REJILLA) {
            if (vistos.size() >= presupuesto) return;
            // Greedy: every step starts from the best found so far.
            std::optional<Json> y = mov.mover(vistos[mejor].x, parametro.camino, factor);
            if (!y) continue;
            const std::size_t c = vistos.ev(std::move(*y));
            if (vistos[c].nota > vistos[mejor].nota) mejor = c;
        }
    }
}

void genetica(Vistos& vistos, std::size_t& mejor, std::size_t presupuesto, comun::Azar& azar,
              const Movimientos& mov) {
    std::vector<std::size_t> poblacion{mejor};
    poblacion.reserve(POBLACION + 1);
    int sin_novedad = 0;
    while (vistos.size() < presupuesto && sin_novedad < PASOS_SIN_NOVEDAD) {
        const Json& padre = azar.uniforme() < 0.5 ? vistos[poblacion[azar.indice(poblacion.size())]].x
                                                  : vistos[mejor].x;
        std::optional<Json> hijo = mutar(padre, std::nullopt, azar, mov);
        // No child means no movable numbers or only refused moves; either ends the search at once.
        if (!hijo) return;
        bool nuevo = false;
        const std::size_t c = vistos.ev(std::move(*hijo), &nuevo);
        sin_novedad = nuevo ? 0 : sin_novedad + 1;
        if (vistos[c].nota > vistos[mejor].nota) mejor = c;
        // A genome seen before returns its old index and can enter again, so one candidate may
        // hold several places and be picked as parent more often.
        poblacion.push_back(c);
        std::stable_sort(poblacion.begin(), poblacion.end(),
                         [&](std::size_t a, std::size_t b) { return vistos[a].nota > vistos[b].nota; });
        if (poblacion.size() > POBLACION) poblacion.resize(POBLACION);
    }
}

}  // namespace

const Movimientos& movimientos_generador() {
    static const Movimientos propios;
    return propios;
}

std::optional<Json> mutar(const Json& x, std::optional<int> n_cambios, comun::Azar& azar, const Movimientos& mov) {
    const std::vector<generador::Parametro> parametros = mov.parametros(x);
    if (parametros.empty()) return std::nullopt;
    const int n = n_cambios.value_or(0) != 0 ? *n_cambios : static_cast<int>(azar.entero(1, 2));
    std::optional<Json> y;
    for (int paso = 0; paso < n; ++paso) {
        const auto& donde = parametros[azar.indice(parametros.size())].camino;
        const double factor = FACTORES_MUTACION[azar.indice(std::size(FACTORES_MUTACION))];
        // Moves build on each other: one number picked twice, with 0.75 and 1.6, ends near 1.2
        // times its value. A refused move still spends its two draws.
        std::optional<Json> movido = mov.mover(y ? *y : x, donde, factor);
        if (movido) y = std::move(movido);
    }
    return y;
}

Optimo optimizar(const Evaluador& evaluar_y, const Json& x, const Busqueda& busqueda, comun::Azar& azar,
                 const Movimientos& mov) {
    Vistos vistos(evaluar_y, busqueda.min_ops);
    // The original is run whatever the budget; with 0 or 1 it is also the result.
    std::size_t mejor = vistos.ev(x);
    if (busqueda.rejilla)
        rejilla(vistos, mejor, x, busqueda.presupuesto, mov);
    else
        genetica(vistos, mejor, busqueda.presupuesto, azar, mov);
    return vistos.resultado(mejor);
}

Optimo optimizar(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                 std::int64_t a, std::int64_t z, std::size_t presupuesto, std::string_view modo,
                 std::int64_t min_ops) {
    const Evaluador por_lab = [&](const Json& y) { return evaluar(lab, cfg, y, mb, a, z).m; };
    return optimizar(por_lab, x, Busqueda{presupuesto, modo == "rejilla", min_ops}, rng());
}

}  // namespace robustez

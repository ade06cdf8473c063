/*
 * Scores a strategy by its best pass rate over the sizes in MULTIPLICADORES_NOTA. nota_rapida
 * turns the trades into days, takes the typed rule from regla_de, runs examen_lote and lets
 * nota_de pick the best.
 */
#include "challenge/nota.hpp"

#include <algorithm>
#include <memory>

#include "challenge/lote.hpp"
#include "challenge/reglas.hpp"

namespace fondeo {

namespace {

// The typed rule of the last call on this thread and what it was read from.
struct ReglaGuardada {
    std::shared_ptr<const Json> lista;
    std::string id;
    Regla regla;
};

const Regla& regla_de(const std::string& regla_id) {
    thread_local ReglaGuardada guardada;
    auto lista = reglas_compartidas();
    // Keeping the shared pointer holds the old list alive, so a new list cannot reuse its address
    // and pass for the same one.
    if (guardada.lista != lista || guardada.id != regla_id) {
        Regla r = leer_regla(regla_por_id(regla_id, *lista));
        // Stored only after the rule was read, so a failed read leaves the previous entry intact.
        // The returned reference lasts until a call on this thread replaces it.
        guardada = {std::move(lista), regla_id, std::move(r)};
    }
    return guardada.regla;
}

}  // namespace

double nota_de(std::span<const std::optional<Estadistica>> por_tamano) {
    double mejor = 0.0;
    for (const auto& e : por_tamano)
        if (e) mejor = std::max(mejor, e->aprueba);
    return mejor / 100.0;
}

double nota_rapida(std::span<const Operacion> ops, std::int64_t desde_ns, std::int64_t hasta_ns,
                   const std::string& regla_id) {
    if (ops.empty()) return 0.0;
    const Regla& regla = regla_de(regla_id);
    auto serie = diario(ops, desde_ns, hasta_ns);
    if (!serie) return 0.0;
    const ResultadoLote lote = examen_lote(serie->valores, std::span<const Regla>(&regla, 1), MULTIPLICADORES_NOTA);
    std::array<std::optional<Estadistica>, MULTIPLICADORES_NOTA.size()> por_tamano;
    for (std::size_t i = 0; i < MULTIPLICADORES_NOTA.size(); ++i)
        por_tamano[i] = lote.at({regla.id, MULTIPLICADORES_NOTA[i]});
    return nota_de(por_tamano);
}

}  // namespace fondeo

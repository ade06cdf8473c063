#pragma once
// The rule catalogue: the user's rule file `fondeo_reglas.json` over the built-in templates,
// lookup by id, the replay signature of a record, and the cleaning and saving of an edited list.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace fondeo {

using comun::Json;

// The current rule list: the rule file when it holds a non-empty list whose items all carry
// "empresa", else a copy of the templates. Never fails.
Json reglas();

// The same list, shared and read-only. The parsed file is reused while the file on disk is
// unchanged (same identity, size and modification time), so hot callers do not parse it again.
std::shared_ptr<const Json> reglas_compartidas();

// The first record of `lista` (the current list when null or empty) whose id is `rid` after the
// old short ids are translated; the first record of the list when none matches.
Json regla_por_id(const std::string& rid, const Json& lista = Json());

// The seven values under which accounts share one replay; numbers compare by value (5 == 5.0).
struct Firma {
    std::vector<double> fases;
    std::optional<double> perdida_diaria;
    double perdida_max = 0;
    std::optional<std::string> arrastre;
    std::optional<double> bloqueo;
    std::optional<double> consistencia;
    std::optional<double> dias_min;
    auto operator<=>(const Firma&) const = default;
    bool operator==(const Firma&) const = default;
};
// Throws ErrorFondeo naming "fases" or "perdida_max" when the record lacks it.
Firma firma(const Json& r);

// Cleaning of a list edited in the page: the clean records, or the first refusal's message.
struct Validacion {
    Json reglas;          // the clean list; null when refused
    std::string mensaje;  // the refusal; empty when accepted
    bool ok() const { return !reglas.is_null(); }
};
// Throws ErrorFondeo when an entry is not a record.
Validacion validar_reglas(const Json& lista);

// Writes the list to the rule file atomically. Refuses (ErrorFondeo) a list that would read back
// as unusable, and on a write failure (comun::ErrorArchivo) the previous file stays.
void guardar_reglas(const Json& lista);

}  // namespace fondeo

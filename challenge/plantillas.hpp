#pragma once
// Module constants of the funding-challenge examination: the built-in account templates of the
// funding firms, the old short ids, the size multipliers, the phase window, the editable fields
// and the outcome names.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace fondeo {

using comun::Json;

// Path of the user's rule file, in the data folder.
std::filesystem::path ARCHIVO();

// Month in which the template values were last checked against the firms' sites.
inline constexpr std::string_view VERIFICADO = "noviembre de 2026";

// Days of the daily series one phase may last.
inline constexpr int MAX_DIAS = 260;

// Size multipliers tried by the account verdicts and the challenge detail; the order breaks ties.
inline constexpr std::array<double, 9> MULTIPLICADORES = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0};

// Old short rule ids and the account they name.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> ALIAS = {{
    {"ftmo2", "ftmo2_100k"},
    {"ftmo1", "ftmo1_100k"},
    {"fundednext", "fn2_100k"},
    {"the5ers", "t5hs_100k"},
    {"topstep", "topstep_50k"},
    {"apex", "apex_50k"},
    {"lucid", "lucidflex_50k"},
}};

// Editable scalar fields of a rule record and the type an edited value is converted to.
enum class TipoCampo { texto, numero, entero };
inline constexpr std::array<std::pair<std::string_view, TipoCampo>, 14> CAMPOS = {{
    {"id", TipoCampo::texto},
    {"empresa", TipoCampo::texto},
    {"programa", TipoCampo::texto},
    {"cuenta", TipoCampo::texto},
    {"moneda", TipoCampo::texto},
    {"nombre", TipoCampo::texto},
    {"capital", TipoCampo::numero},
    {"precio", TipoCampo::numero},
    {"perdida_diaria", TipoCampo::numero},
    {"perdida_max", TipoCampo::numero},
    {"arrastre", TipoCampo::texto},
    {"bloqueo", TipoCampo::numero},
    {"consistencia", TipoCampo::numero},
    {"dias_min", TipoCampo::entero},
}};

// Outcome names of the codes 0 to 3; code 4 (unfinished) has none.
inline constexpr std::array<std::string_view, 4> NOMBRES = {"aprueba", "diaria", "maxima", "tiempo"};

// One size of a programme: label, capital, price and optional amounts in the account currency
// ("objetivo", "maxima", "diaria", "bloqueo") that replace the programme's percentages.
struct Tamano {
    std::string etiqueta;
    Json capital;
    Json precio;
    Json montos;  // null or an object
};

// Rule records of one programme, one per size in order. `reglas_pct` holds the programme's rules
// in percent (any of fases, perdida_diaria, perdida_max, arrastre, bloqueo, consistencia, dias_min).
Json cuentas(const std::string& empresa, const std::string& programa, const std::string& clave,
             const std::string& moneda, const std::vector<Tamano>& tamanos, const Json& reglas_pct);

// The 43 built-in account templates, built once on first use and never changed.
const Json& PLANTILLAS();

}  // namespace fondeo

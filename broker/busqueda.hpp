#pragma once
// Contract search by text on the terminal, as search records for the page, and the way back
// from a chosen record to a contract that history can be asked for.
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/conexion.hpp"
#include "broker/contrato.hpp"

namespace corredor {

// Security type -> market class code; its keys are the only security types accepted.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> CLASE{{
    {"STK", "accion"},
    {"IND", "indice"},
    {"CASH", "forex"},
    {"CMDTY", "materia"},
    {"FUT", "materia"},
    {"CONTFUT", "materia"},
    {"CRYPTO", "cripto"},
}};
std::optional<std::string_view> clase_de(std::string_view secType);

// Characters of the search text sent, and records answered.
inline constexpr std::size_t TEXTO_MAX = 30;
inline constexpr std::size_t RESULTADOS_MAX = 30;

// {"ok": true, "puerto", "resultados": [search records]}: the first TEXTO_MAX characters of
// `texto` searched on a connection of its own, disconnected in every case.
Json buscar(std::string_view texto, const Puerto& puerto = {});
// The search records of the matches, in their order (a continuous future right after an index
// that has futures), at most RESULTADOS_MAX.
Json registros(const std::vector<ContractDescription>& matches);

// The exchange on which a contract given by its id is asked.
std::string bolsa_de_peticion(std::string_view tipo, std::string_view bolsa);
// The contract of a download item (a search record as the page sends it back), on the
// connected client `ib`. ErrorCorredor with "CORREDOR no encuentra el futuro continuo de …"
// or "CORREDOR no reconoce el contrato de …" when the terminal has none; comun::ErrorClave
// for a missing key.
Contract _contrato(Cliente& ib, const Json& x);

}  // namespace corredor

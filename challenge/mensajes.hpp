/*
 * Builds the Spanish texts shown to the user, with the given name or id copied into a new string,
 * so the argument need not outlive the call.
 */
#pragma once
// The user's texts of the rule editor, shared by the code and its tests.
#include <string>
#include <string_view>

namespace fondeo::mensajes {

inline constexpr std::string_view NINGUNA_EMPRESA = "No hay ninguna empresa.";

inline std::string revisa_numeros(std::string_view nombre) {
    return "Revisa los números de «" + std::string(nombre) + "».";
}
inline std::string id_repetido(std::string_view id) {
    return "Hay dos cuentas con el mismo identificador (" + std::string(id) + "): cambia el nombre de una.";
}
inline std::string sin_fases(std::string_view nombre) {
    return "«" + std::string(nombre) + "» necesita al menos una fase con objetivo.";
}
// The bounds are written out in the sentence, not taken from a constant, so the text has to be
// edited by hand if they change.
inline std::string capital_fuera(std::string_view nombre) {
    return "El capital de «" + std::string(nombre) + "» va de 100 a 10 millones.";
}
inline std::string perdida_fuera(std::string_view nombre) {
    return "La pérdida máxima de «" + std::string(nombre) + "» va de 0 a 50 %.";
}

}  // namespace fondeo::mensajes

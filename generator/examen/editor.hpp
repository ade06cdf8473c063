#pragma once
// Strategies written by hand in the page's editor: the test on the selection and blind segments
// of their single market (never the reserve), and the save into the bank with origin "editor".
// Both run in the server's request threads.
#include <optional>
#include <string>

#include "common/json.hpp"
#include "generator/examen/examen.hpp"

namespace generador {

using comun::Json;

namespace textos {
// Symbol and time frame as the configuration gives them.
inline constexpr const char* EDITOR_SIN_DATOS = "%s no tiene datos en %s.";
inline constexpr const char* EDITOR_GUARDADA =
    "%s guardada en el banco. Si gana a ciegas, el examinador la examinará solo.";
inline constexpr const char* EDITOR_YA_CONOCIDA = "Esa estrategia ya está en el banco o en el archivo.";
}  // namespace textos

// The editor test of hand-made genome `x` under generator configuration `cfg` (clase, sim, tf
// and lado required; tamano, riesgo_pct and the score's keys read). One of three forms:
//   {"ok": false, "texto"}                       a reason of validar_gen, or no data for sim in tf
//   {"ok": true, "reglas", "gen"}                with solo_reglas: nothing runs
//   {"ok": true, "reglas", "gen", "eleccion", "ciegas", "curva", "corte", "nota", "desde", "hasta", "velas"}
// "velas": the bars the market gives the selection and the blind segment after the warm-up, and
// the least a segment needs to be run ("minimo"); a shorter one has no trades.
// The runs on the shared laboratory happen under CERROJO() alone. A missing key of `cfg` and
// failures of the laboratory reach the caller.
Json probar_editor(const Json& cfg, const Json& x, bool solo_reglas = false);

// What a save answers: accepted, the text for the page and, when stored, the new id.
struct Guardado {
    bool aceptada = false;
    std::string texto;
    std::optional<std::string> id;
};

// Runs the full editor test and appends its strategy to the bank as a 23-key entry with
// "origen" "editor" and "generacion" 0, under the next free id, which the status's "siguiente"
// then passes. Refuses (writing nothing) a refused test and a strategy whose bank key is in the
// bank or the failed-exam archive. The bank and status are rewritten under CERROJO_R() and the
// bank's file lock, taken after the test has released CERROJO(); a damaged bank, results or
// status file fails with comun::ErrorArchivo and stays as it is; a bank id that is not "G" and
// digits, or a "siguiente" that is no whole number (text "12" is one), with comun::ErrorValor.
Guardado guardar_editor(const Json& cfg, const Json& x, const Ahora& ahora = {});

}  // namespace generador

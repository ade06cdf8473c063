#pragma once
// The one attempt of a bank strategy on the reserve, the newest stretch of its history: at
// most INTENTOS_RESERVA attempts a calendar month for the whole bank and one reserve record
// per strategy. The attempt is spent before it runs, so a failed run still uses it up.
#include <string>

#include "generator/examen/examen.hpp"

namespace generador {

namespace textos {
inline constexpr const char* ESTADO_NO_REGISTRO = "El archivo %s no guarda un registro de estado; no se sobrescribe.";
}  // namespace textos

// The reserve attempt of bank strategy `ident`. Refused quietly (no file changes) when the
// month's attempts are used up or the strategy already has a reserve record. Otherwise sets
// "intentos_reserva" in the status file and stores "reserva_pedida", then lets the engine
// confirm the strategy on the reserve (one row appended to BASE()/"reserva.jsonl") and stores
// the reserve record: hora, aprobada, reserva, doble, mercado, p, desde. The count and the
// spending happen in one step under CERROJO_R() and the bank's file lock, so two attempts
// never both pass the check. Failures reach the caller; a damaged status, bank or results file
// and an id not in the bank (ErrorEstrategiaAusente) change no file.
void reserva(const std::string& ident, const Ahora& ahora = {});

}  // namespace generador

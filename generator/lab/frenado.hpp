#pragma once
// Where the laboratory lets the CPU throttle measure its work. The loop's throttle fills the
// hook when it is armed; until then frenar() does nothing, so the laboratory never depends on
// the loop.

namespace generador {

using Frenado = void (*)();

// Installs the throttle's measuring step; later calls replace it.
void instalar_frenado(Frenado f);
// Runs the installed step, if any.
void frenar();

}  // namespace generador

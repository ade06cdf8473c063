#pragma once
// The refill of missing equity curves: one pass over the bank on a background thread of the
// interface server, storing each curve into the bank file as soon as it is computed.
namespace generador {

// Computes the curve (selection and blind segments) of every bank entry without one and
// stores it when the entry is still there and still without a curve. Runs each strategy on
// the shared laboratory under CERROJO(); catches every failure, so it can be a thread's
// whole body. Returns the number of curves stored.
int rellenar_curvas() noexcept;

}  // namespace generador

#pragma once
// The server test host's neighbours: plain fakes in every member the host program fills.
namespace prueba {

// Fills every member of servidor::VECINOS() and the host's members of servidor::ORIGENES().
void poner_vecinos();

}  // namespace prueba

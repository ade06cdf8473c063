#pragma once
// The laboratory's trades as the trade parity reads them: fill and exit bars and prices and
// the reason the prices show, and the seeded random genomes the parity runs.
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "engine/datos.hpp"
#include "engine/lab.hpp"
#include "engine/mascara.hpp"

namespace paridad {

// Exit reasons, as the library numbers them.
inline constexpr int STOP = 1, OBJETIVO = 2, CONTRARIA = 3, BARRAS = 4, SESION = 5;
inline constexpr const char* MOTIVOS[] = {"", "stop", "objetivo", "contraria", "barras", "sesion"};

// A trade as both sides describe it.
struct Operacion {
    long senal = -1, entrada = -1, salida = -1;
    int lado = 0, motivo = 0;
    double pe = 0, ps = 0;
};
std::string texto(const Operacion& o);
bool iguales(const Operacion& a, const Operacion& z);

// The laboratory's trade o of strategy c on D with its fill and exit prices and the reason
// its bar and price show; compra and venta are the entry masks (each side's the other's
// opposite).
Operacion del_laboratorio(const motor::Datos& D, const motor::Operacion& o, const comun::Json& c,
                          const motor::Mascara& compra, const motor::Mascara& venta);

// n seeded random genomes of time frame tf with the given entry kinds, breakeven and session
// close.
std::vector<comun::Json> al_azar(const char* tf, std::uint64_t semilla, int n,
                                 const comun::Json& entradas = {"mercado", "stop", "limite"});

}  // namespace paridad

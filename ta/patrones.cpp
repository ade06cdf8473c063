/*
 * Maps candlestick pattern names to their functions and lookbacks through one constant table. Both
 * public functions search it with `buscar` and differ in how they answer an unknown name.
 */
#include <array>
#include <string_view>

#include "ta/mensajes.hpp"
#include "ta/velas.hpp"

namespace ta {

namespace {

struct Patron {
    std::string_view nombre;
    // A plain function pointer carries no default arguments, which is why patterns with a
    // penetration are stored through four-argument wrappers.
    FuncionPatron funcion;
    int lookback;
};

// Patterns with a penetration take their default through these.
Enteros morningstar(Serie o, Serie h, Serie l, Serie c) { return CDLMORNINGSTAR(o, h, l, c); }
Enteros eveningstar(Serie o, Serie h, Serie l, Serie c) { return CDLEVENINGSTAR(o, h, l, c); }
Enteros morningdojistar(Serie o, Serie h, Serie l, Serie c) { return CDLMORNINGDOJISTAR(o, h, l, c); }
Enteros eveningdojistar(Serie o, Serie h, Serie l, Serie c) { return CDLEVENINGDOJISTAR(o, h, l, c); }
Enteros darkcloudcover(Serie o, Serie h, Serie l, Serie c) { return CDLDARKCLOUDCOVER(o, h, l, c); }

using namespace velas;
// The array size must follow the number of rows: extra rows do not compile, while missing ones
// leave entries with an empty name and a null function.
const std::array<Patron, 17> PATRONES{{
    {"CDLENGULFING", CDLENGULFING, LB_ENGULFING},
    {"CDLHAMMER", CDLHAMMER, LB_HAMMER},
    {"CDLSHOOTINGSTAR", CDLSHOOTINGSTAR, LB_SHOOTINGSTAR},
    {"CDLMORNINGSTAR", morningstar, LB_STAR},
    {"CDLEVENINGSTAR", eveningstar, LB_STAR},
    {"CDLMORNINGDOJISTAR", morningdojistar, LB_DOJISTAR},
    {"CDLEVENINGDOJISTAR", eveningdojistar, LB_DOJISTAR},
    {"CDL3WHITESOLDIERS", CDL3WHITESOLDIERS, LB_3WHITESOLDIERS},
    {"CDL3BLACKCROWS", CDL3BLACKCROWS, LB_3BLACKCROWS},
    {"CDLHARAMI", CDLHARAMI, LB_HARAMI},
    {"CDLPIERCING", CDLPIERCING, LB_PIERCING},
    {"CDLDARKCLOUDCOVER", darkcloudcover, LB_DARKCLOUDCOVER},
    {"CDL3INSIDE", CDL3INSIDE, LB_3INSIDE},
    {"CDL3OUTSIDE", CDL3OUTSIDE, LB_3OUTSIDE},
    {"CDLMARUBOZU", CDLMARUBOZU, LB_MARUBOZU},
    {"CDLBELTHOLD", CDLBELTHOLD, LB_BELTHOLD},
    {"CDLKICKING", CDLKICKING, LB_KICKING},
}};

// Exact, case-sensitive linear search. The pointer refers to the constant table, so it stays valid
// after the call and must not be freed.
const Patron* buscar(const std::string& nombre) {
    for (const Patron& p : PATRONES)
        if (p.nombre == nombre) return &p;
    return nullptr;
}

}  // namespace

// An unknown name gives a null pointer, so test the result before calling through it.
FuncionPatron patron(const std::string& nombre) {
    const Patron* p = buscar(nombre);
    return p ? p->funcion : nullptr;
}

int CDL_lookback(const std::string& nombre) {
    const Patron* p = buscar(nombre);
    // Here an unknown name throws, since an int result has no value set apart for "not found".
    if (!p) throw Error(mensajes::patron_desconocido(nombre));
    return p->lookback;
}

}  // namespace ta

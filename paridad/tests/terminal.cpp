/*
 * Simulates a broker over a fixed series of bars and answers the MQL5 calls from it. For each bar
 * the caller runs abrir, then the template's code, then recorrer; the price stays at the bar's
 * open throughout, so whatever the template does trades there. The free functions reach the broker
 * through one active pointer, which poner_corredor must set first, and the property getters read
 * the position or order last selected by index. Refused requests change nothing except the
 * rejection count.
 */
#include "paridad/tests/terminal.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace mql5 {

namespace {

// Borrowed, not owned: the broker must outlive its use here or be detached with a null pointer.
Corredor* activo = nullptr;
// The selection is kept as a ticket because adding or erasing elements moves them within their
// vectors. 0 means none, as tickets start at 1.
ulong posicion_elegida = 0, pendiente_elegida = 0;

// Whether the price x has reached the order's level.
bool alcanzada(const Pendiente& p, double x) {
    // True for buy stops and sell limits, which wait for the price to rise; false for sell stops
    // and buy limits. A sell stop has stop true and lado -1, so it is reached once x falls to its
    // price or below.
    const bool arriba = p.stop == (p.lado > 0);
    return arriba ? x >= p.precio : x <= p.precio;
}

// A stop and a target on their sides of the price x (0: none).
bool niveles_validos(int lado, double x, double sl, double tp) {
    // A level equal to the price is refused as well: for a long at 100, a stop of 100 fails and 99
    // passes.
    if (sl != 0 && (lado > 0 ? sl >= x : sl <= x)) return false;
    if (tp != 0 && (lado > 0 ? tp <= x : tp >= x)) return false;
    return true;
}

template <class T>
T* por_ticket(std::vector<T>& v, ulong ticket) {
    // The pointer goes into the vector itself, so it must not be used after an element is added or
    // erased.
    auto it = std::find_if(v.begin(), v.end(), [&](const T& x) { return x.ticket == ticket; });
    return it == v.end() ? nullptr : &*it;
}

const Posicion& elegida() {
    // Looked up again on each read, so a position closed after its selection throws instead of
    // giving old data.
    const Posicion* p = por_ticket(corredor().abiertas, posicion_elegida);
    if (!p) throw std::logic_error("ninguna posición elegida");
    return *p;
}

const Pendiente& elegido() {
    const Pendiente* p = por_ticket(corredor().pendientes, pendiente_elegida);
    if (!p) throw std::logic_error("ninguna orden elegida");
    return *p;
}

const std::string& valor(const std::map<std::string, std::string>& valores, const std::string& clave) {
    const auto it = valores.find(clave);
    // A missing key stops the run rather than leaving a constant at a default.
    if (it == valores.end()) throw std::invalid_argument("la exportación no da valor a " + clave);
    return it->second;
}

}  // namespace

Corredor::Corredor(std::vector<MqlRates> velas, std::vector<datetime> utc, int segundos_vela, std::string simbolo)
    : velas_(std::move(velas)), utc_(std::move(utc)), segundos_(segundos_vela), simbolo_(std::move(simbolo)) {}

// Records the close and copies the position to cerradas. It stays in abiertas until the caller
// erases it.
void Corredor::salir(Posicion& p, double precio, Cierre como) {
    p.barra_cierre = actual_;
    p.precio_cierre = precio;
    p.cierre = como;
    cerradas.push_back(p);
}

void Corredor::abrir(long j) {
    actual_ = j;
    const MqlRates& v = velas_[static_cast<std::size_t>(j)];
    precio_ = v.open;
    // Expiry comes before any fill, so an order due exactly at this bar's time can no longer
    // trade. Orders with other time types stay.
    std::erase_if(pendientes, [&](const Pendiente& p) { return p.tipo_tiempo == ORDER_TIME_SPECIFIED && p.vence <= v.time; });
    // Orders and levels the open already passed go at the open.
    std::erase_if(abiertas, [&](Posicion& p) {
        const bool largo = p.lado > 0;
        // The exit is at the open and not at the level: a long with its stop at 95 closes at 93 if
        // the bar opens there.
        if (p.sl != 0 && (largo ? precio_ <= p.sl : precio_ >= p.sl)) return salir(p, precio_, Cierre::stop), true;
        if (p.tp != 0 && (largo ? precio_ >= p.tp : precio_ <= p.tp)) return salir(p, precio_, Cierre::objetivo), true;
        return false;
    });
    // Runs after the exits above, so a position filled here meets its own stop and target only in
    // recorrer. A buy stop at 100 with an open of 103 fills at 103.
    std::erase_if(pendientes, [&](const Pendiente& p) {
        if (!alcanzada(p, precio_)) return false;
        // The position keeps the ticket of the order it came from.
        abiertas.push_back({p.ticket, p.magic, p.simbolo, p.lado, p.volumen, precio_, p.sl, p.tp, j});
        return true;
    });
}

void Corredor::recorrer(long j) {
    const MqlRates& v = velas_[static_cast<std::size_t>(j)];
    // Pending orders go first, so one filled in this bar can also close in it: a buy stop at 100
    // with its stop at 95 does both in a bar from 94 to 101.
    std::erase_if(pendientes, [&](const Pendiente& p) {
        const bool arriba = p.stop == (p.lado > 0);
        // Orders waiting for a rise are tested against the high, the others against the low.
        if (!alcanzada(p, arriba ? v.high : v.low)) return false;
        abiertas.push_back({p.ticket, p.magic, p.simbolo, p.lado, p.volumen, p.precio, p.sl, p.tp, j});
        return true;
    });
    // Within the bar: the stop before the target.
    std::erase_if(abiertas, [&](Posicion& p) {
        const bool largo = p.lado > 0;
        // If a long has its stop at 95 and its target at 110 and the bar spans 94 to 111, it
        // closes at 95.
        if (p.sl != 0 && (largo ? v.low <= p.sl : v.high >= p.sl)) return salir(p, p.sl, Cierre::stop), true;
        if (p.tp != 0 && (largo ? v.high >= p.tp : v.low <= p.tp)) return salir(p, p.tp, Cierre::objetivo), true;
        return false;
    });
}

int Corredor::copiar(int cuantas, Lista<MqlRates>& r) const {
    // With bar 10 open and three asked, this starts at 8 and gives 8, 9 and 10, oldest first. Near
    // the start fewer come back: five asked at bar 1 give two. cuantas must be at least 1, since
    // the last bar is edited below.
    const long desde = std::max(0L, actual_ - cuantas + 1);
    r.datos.assign(velas_.begin() + desde, velas_.begin() + actual_ + 1);
    // The bar that starts: only its open is known.
    MqlRates& ultima = r.datos.back();
    ultima.high = ultima.low = ultima.close = ultima.open;
    ultima.tick_volume = 0;
    return static_cast<int>(r.datos.size());
}

bool Corredor::abrir_posicion(long magic, int lado, double volumen, double sl, double tp) {
    // Written as a negated comparison so that a NaN volume is refused too.
    if (!(volumen >= minimo) || !niveles_validos(lado, precio_, sl, tp)) return ++rechazos, false;
    abiertas.push_back({siguiente_++, magic, simbolo_, lado, volumen, precio_, sl, tp, actual_});
    return true;
}

bool Corredor::poner_pendiente(long magic, int lado, bool stop, double volumen, double precio, double sl, double tp,
                               ENUM_ORDER_TYPE_TIME tipo, datetime vence) {
    // The ticket is only borrowed here; the counter advances once the order is accepted, so a
    // refusal uses up no number.
    const Pendiente p{siguiente_, magic, simbolo_, lado, stop, volumen, precio, sl, tp, tipo, vence};
    // An expiry needs the broker's permission and a time later than the current bar's; the day
    // types are refused.
    const bool vence_bien = tipo == ORDER_TIME_GTC || (tipo == ORDER_TIME_SPECIFIED && vence_especificado && vence > servidor());
    // The order's own price is checked against the market, but its stop and target against the
    // order's price, where the position would begin.
    if (!(volumen >= minimo) || alcanzada(p, precio_) || precio == precio_ || !niveles_validos(lado, precio, sl, tp) ||
        !vence_bien)
        return ++rechazos, false;
    pendientes.push_back(p);
    ++siguiente_;
    return true;
}

bool Corredor::cerrar(ulong ticket, double volumen) {
    Posicion* p = por_ticket(abiertas, ticket);
    if (!p) return ++rechazos, false;
    // Closing 0.40 of 1.00 leaves 0.60 open and adds nothing to cerradas. A volume of 0, or one
    // covering the whole position, falls through to the full close.
    if (volumen > 0 && volumen < p->volumen) {
        p->volumen -= volumen;
        return true;
    }
    // Must precede the erase, which invalidates p.
    salir(*p, precio_, Cierre::experto);
    std::erase_if(abiertas, [&](const Posicion& x) { return x.ticket == ticket; });
    return true;
}

bool Corredor::modificar(ulong ticket, double sl, double tp) {
    Posicion* p = por_ticket(abiertas, ticket);
    // Levels are checked against the current price and not the entry, so a long from 100 may move
    // its stop to 105 once the price is 110. Both are replaced, and 0 removes one.
    if (!p || !niveles_validos(p->lado, precio_, sl, tp)) return ++rechazos, false;
    p->sl = sl;
    p->tp = tp;
    return true;
}

bool Corredor::borrar(ulong ticket) {
    if (!por_ticket(pendientes, ticket)) return ++rechazos, false;
    std::erase_if(pendientes, [&](const Pendiente& x) { return x.ticket == ticket; });
    return true;
}

bool Corredor::cambiar_pendiente(ulong ticket, double precio, double sl, double tp, ENUM_ORDER_TYPE_TIME tipo,
                                 datetime vence) {
    Pendiente* p = por_ticket(pendientes, ticket);
    if (!p) return ++rechazos, false;
    // Changes are tried on a copy, so a refusal leaves the order as it was.
    Pendiente nueva = *p;
    nueva.precio = precio;
    nueva.sl = sl;
    nueva.tp = tp;
    nueva.tipo_tiempo = tipo;
    nueva.vence = vence;
    const bool vence_bien = tipo == ORDER_TIME_GTC || (tipo == ORDER_TIME_SPECIFIED && vence_especificado && vence > servidor());
    if (alcanzada(nueva, precio_) || !niveles_validos(nueva.lado, precio, sl, tp) || !vence_bien) return ++rechazos, false;
    *p = nueva;
    return true;
}

Corredor& corredor() {
    if (!activo) throw std::logic_error("no hay corredor");
    return *activo;
}

void poner_corredor(Corredor* c) {
    activo = c;
    // Each broker numbers its tickets from 1, so an old selection could match an unrelated
    // position in the new one.
    posicion_elegida = pendiente_elegida = 0;
    if (c) _Symbol = c->simbolo();
}

int PeriodSeconds(ENUM_TIMEFRAMES tf) {
    switch (tf) {
        case PERIOD_CURRENT: return corredor().segundos_vela();
        case PERIOD_M1: return 60;
        case PERIOD_M5: return 300;
        case PERIOD_M10: return 600;
        case PERIOD_M15: return 900;
        case PERIOD_M30: return 1800;
        case PERIOD_H1: return 3600;
        case PERIOD_H4: return 14400;
        case PERIOD_D1: return 86400;
    }
    return 0;
}

double NormalizeDouble(double v, int cifras) {
    // With _Digits at its initial 15, prices pass through without any rounding. With 2 digits,
    // 1.23456 becomes 1.23.
    if (cifras >= 15) return v;
    const double escala = std::pow(10.0, cifras);
    return std::round(v * escala) / escala;
}

int PositionsTotal() { return static_cast<int>(corredor().abiertas.size()); }
ulong PositionGetTicket(int k) {
    const auto& v = corredor().abiertas;
    // An index out of range clears the selection and returns 0.
    posicion_elegida = k >= 0 && static_cast<std::size_t>(k) < v.size() ? v[static_cast<std::size_t>(k)].ticket : 0;
    return posicion_elegida;
}
long PositionGetInteger(ENUM_POSITION_PROPERTY_INTEGER p) {
    const Posicion& x = elegida();
    if (p == POSITION_MAGIC) return x.magic;
    // MQL5's codes: 0 for a buy, 1 for a sell.
    if (p == POSITION_TYPE) return x.lado > 0 ? 0 : 1;
    return 0;
}
double PositionGetDouble(ENUM_POSITION_PROPERTY_DOUBLE p) {
    const Posicion& x = elegida();
    switch (p) {
        case POSITION_VOLUME: return x.volumen;
        case POSITION_PRICE_OPEN: return x.precio;
        case POSITION_SL: return x.sl;
        case POSITION_TP: return x.tp;
    }
    return 0;
}
std::string PositionGetString(ENUM_POSITION_PROPERTY_STRING p) { return p == POSITION_SYMBOL ? elegida().simbolo : ""; }

int OrdersTotal() { return static_cast<int>(corredor().pendientes.size()); }
ulong OrderGetTicket(int k) {
    const auto& v = corredor().pendientes;
    pendiente_elegida = k >= 0 && static_cast<std::size_t>(k) < v.size() ? v[static_cast<std::size_t>(k)].ticket : 0;
    return pendiente_elegida;
}
long OrderGetInteger(ENUM_ORDER_PROPERTY_INTEGER p) {
    const Pendiente& x = elegido();
    if (p == ORDER_MAGIC) return x.magic;
    if (p == ORDER_TIME_EXPIRATION) return x.vence;
    return x.tipo_tiempo;
}
double OrderGetDouble(ENUM_ORDER_PROPERTY_DOUBLE p) {
    const Pendiente& x = elegido();
    switch (p) {
        case ORDER_PRICE_OPEN: return x.precio;
        case ORDER_SL: return x.sl;
        case ORDER_TP: return x.tp;
        case ORDER_VOLUME_CURRENT: return x.volumen;
    }
    return 0;
}
std::string OrderGetString(ENUM_ORDER_PROPERTY_STRING p) { return p == ORDER_SYMBOL ? elegido().simbolo : ""; }

double SymbolInfoDouble(const std::string&, ENUM_SYMBOL_INFO_DOUBLE p) {
    const Corredor& c = corredor();
    switch (p) {
        case SYMBOL_BID:
        // Bid and ask are the same price: there is no spread.
        case SYMBOL_ASK: return c.precio();
        case SYMBOL_TRADE_TICK_VALUE:
        case SYMBOL_TRADE_TICK_SIZE: return 1.0;
        case SYMBOL_VOLUME_STEP: return c.paso;
        case SYMBOL_VOLUME_MIN: return c.minimo;
        case SYMBOL_VOLUME_MAX: return 1e15;
    }
    return 0;
}
long SymbolInfoInteger(const std::string&, ENUM_SYMBOL_INFO_INTEGER p) {
    if (p == SYMBOL_DIGITS) return _Digits;
    // A bit mask: 5 when dated expiries are allowed, 1 when not.
    return SYMBOL_EXPIRATION_GTC | (corredor().vence_especificado ? SYMBOL_EXPIRATION_SPECIFIED : 0);
}
double AccountInfoDouble(ENUM_ACCOUNT_INFO_DOUBLE) { return corredor().equidad; }

template <>
std::string Constante(const std::map<std::string, std::string>& valores, const std::string& clave) {
    return valor(valores, clave);
}
template <>
int Constante(const std::map<std::string, std::string>& valores, const std::string& clave) {
    return std::stoi(valor(valores, clave));
}
template <>
double Constante(const std::map<std::string, std::string>& valores, const std::string& clave) {
    return std::stod(valor(valores, clave));
}
template <>
bool Constante(const std::map<std::string, std::string>& valores, const std::string& clave) {
    // Any text other than exactly "true" reads as false, without an error.
    return valor(valores, clave) == "true";
}
template <>
ulong Constante(const std::map<std::string, std::string>& valores, const std::string& clave) {
    return std::stoul(valor(valores, clave));
}
template <>
ENUM_TIMEFRAMES Constante(const std::map<std::string, std::string>& valores, const std::string& clave) {
    // PERIOD_CURRENT is not in the table, so an export naming it throws.
    static const std::pair<const char*, ENUM_TIMEFRAMES> tabla[] = {
        {"PERIOD_M1", PERIOD_M1},   {"PERIOD_M5", PERIOD_M5}, {"PERIOD_M10", PERIOD_M10},
        {"PERIOD_M15", PERIOD_M15}, {"PERIOD_M30", PERIOD_M30}, {"PERIOD_H1", PERIOD_H1},
        {"PERIOD_H4", PERIOD_H4},   {"PERIOD_D1", PERIOD_D1}};
    const std::string& v = valor(valores, clave);
    for (const auto& [nombre, tf] : tabla)
        if (v == nombre) return tf;
    throw std::invalid_argument("periodo desconocido: " + v);
}

}  // namespace mql5

#pragma once
// The MetaTrader 5 calls of the Expert Advisor template as C++, over a broker that trades one
// symbol's bars: at the open tick of a bar it expires what is due, fills the pending orders and
// closes the positions the open already passed, all at the open; then the template's OnTick
// runs at that price; then the rest of the bar fills pending orders at their level and closes
// positions at their stop or target, the stop first (the simulator's fill rules). It refuses
// what a server refuses: a pending order on the wrong side of the price, a stop or target the
// price already passed, an expiry already gone. The template's own code (orvanta_mql5_a_cpp
// --plantilla) runs on it unchanged.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "paridad/mql5.hpp"

namespace mql5 {

using datetime = long;
using ulong = unsigned long;

struct MqlRates {
    datetime time = 0;
    double open = 0, high = 0, low = 0, close = 0;
    long tick_volume = 0;
    int spread = 0;
    long real_volume = 0;
};

enum ENUM_TIMEFRAMES {
    PERIOD_CURRENT = 0,
    PERIOD_M1 = 1,
    PERIOD_M5 = 5,
    PERIOD_M10 = 10,
    PERIOD_M15 = 15,
    PERIOD_M30 = 30,
    PERIOD_H1 = 16385,
    PERIOD_H4 = 16388,
    PERIOD_D1 = 16408
};
enum ENUM_ORDER_TYPE_TIME { ORDER_TIME_GTC, ORDER_TIME_DAY, ORDER_TIME_SPECIFIED, ORDER_TIME_SPECIFIED_DAY };
enum ENUM_POSITION_PROPERTY_INTEGER { POSITION_TIME, POSITION_MAGIC, POSITION_TYPE };
enum ENUM_POSITION_PROPERTY_DOUBLE { POSITION_VOLUME, POSITION_PRICE_OPEN, POSITION_SL, POSITION_TP };
enum ENUM_POSITION_PROPERTY_STRING { POSITION_SYMBOL, POSITION_COMMENT };
enum ENUM_ORDER_PROPERTY_INTEGER { ORDER_MAGIC, ORDER_TIME_EXPIRATION, ORDER_TYPE_TIME };
enum ENUM_ORDER_PROPERTY_DOUBLE { ORDER_PRICE_OPEN, ORDER_SL, ORDER_TP, ORDER_VOLUME_CURRENT };
enum ENUM_ORDER_PROPERTY_STRING { ORDER_SYMBOL, ORDER_COMMENT };
enum ENUM_SYMBOL_INFO_DOUBLE {
    SYMBOL_BID,
    SYMBOL_ASK,
    SYMBOL_TRADE_TICK_VALUE,
    SYMBOL_TRADE_TICK_SIZE,
    SYMBOL_VOLUME_STEP,
    SYMBOL_VOLUME_MIN,
    SYMBOL_VOLUME_MAX
};
enum ENUM_SYMBOL_INFO_INTEGER { SYMBOL_EXPIRATION_MODE, SYMBOL_DIGITS };
enum ENUM_ACCOUNT_INFO_DOUBLE { ACCOUNT_BALANCE, ACCOUNT_EQUITY };
enum ENUM_MQL_INFO_INTEGER { MQL_TESTER, MQL_OPTIMIZATION };
inline constexpr long SYMBOL_EXPIRATION_GTC = 1, SYMBOL_EXPIRATION_DAY = 2, SYMBOL_EXPIRATION_SPECIFIED = 4,
                      SYMBOL_EXPIRATION_SPECIFIED_DAY = 8;
inline constexpr int INIT_SUCCEEDED = 0, INIT_FAILED = 1;

// How a position ended.
enum class Cierre { abierta, stop, objetivo, experto };

struct Posicion {
    ulong ticket = 0;
    long magic = 0;
    std::string simbolo;
    int lado = 0;
    double volumen = 0, precio = 0, sl = 0, tp = 0;
    long barra = -1;  // bar of the fill
    long barra_cierre = -1;
    double precio_cierre = 0;
    Cierre cierre = Cierre::abierta;
};

struct Pendiente {
    ulong ticket = 0;
    long magic = 0;
    std::string simbolo;
    int lado = 0;
    bool stop = true;  // a stop order, else a limit
    double volumen = 0, precio = 0, sl = 0, tp = 0;
    ENUM_ORDER_TYPE_TIME tipo_tiempo = ORDER_TIME_GTC;
    datetime vence = 0;
};

class Corredor {
public:
    // The chart's bars (server times in `time`), their UTC starts, the seconds of one bar.
    Corredor(std::vector<MqlRates> velas, std::vector<datetime> utc, int segundos_vela, std::string simbolo);

    // The open tick of bar j, then the rest of it.
    void abrir(long j);
    void recorrer(long j);

    // What the calls read and do.
    long actual() const { return actual_; }
    double precio() const { return precio_; }
    datetime servidor() const { return velas_.at(static_cast<std::size_t>(actual_)).time; }
    datetime gmt() const { return utc_.at(static_cast<std::size_t>(actual_)); }
    int segundos_vela() const { return segundos_; }
    const std::string& simbolo() const { return simbolo_; }
    int copiar(int cuantas, Lista<MqlRates>& r) const;
    bool abrir_posicion(long magic, int lado, double volumen, double sl, double tp);
    bool poner_pendiente(long magic, int lado, bool stop, double volumen, double precio, double sl, double tp,
                         ENUM_ORDER_TYPE_TIME tipo, datetime vence);
    bool cerrar(ulong ticket, double volumen);  // 0: the whole position
    bool modificar(ulong ticket, double sl, double tp);
    bool borrar(ulong ticket);
    bool cambiar_pendiente(ulong ticket, double precio, double sl, double tp, ENUM_ORDER_TYPE_TIME tipo, datetime vence);

    std::vector<Posicion> abiertas, cerradas;
    std::vector<Pendiente> pendientes;
    const Posicion* posicion_elegida = nullptr;
    const Pendiente* pendiente_elegida = nullptr;
    double equidad = 1e9, paso = 0.01, minimo = 0.01;
    bool vence_especificado = true;
    long rechazos = 0;
    std::vector<std::string> avisos;
    bool retirado = false;

private:
    void salir(Posicion& p, double precio, Cierre como);
    std::vector<MqlRates> velas_;
    std::vector<datetime> utc_;
    int segundos_;
    std::string simbolo_;
    long actual_ = -1;
    double precio_ = 0;
    ulong siguiente_ = 1;
};

// The broker the calls act on.
Corredor& corredor();
void poner_corredor(Corredor* c);

inline std::string _Symbol;
inline int _Digits = 15;
inline double _Point = 1e-15;

// ---- the calls of the template
inline datetime iTime(const std::string&, ENUM_TIMEFRAMES, int desplazamiento) {
    return desplazamiento == 0 ? corredor().servidor() : 0;
}
inline double iOpen(const std::string&, ENUM_TIMEFRAMES, int desplazamiento) {
    return desplazamiento == 0 ? corredor().precio() : 0;
}
int PeriodSeconds(ENUM_TIMEFRAMES tf);
inline int CopyRates(const std::string&, ENUM_TIMEFRAMES tf, int desde, int cuantas, Lista<MqlRates>& r) {
    if (desde != 0 || PeriodSeconds(tf) != corredor().segundos_vela()) return -1;
    return corredor().copiar(cuantas, r);
}
inline datetime TimeTradeServer() { return corredor().servidor(); }
inline datetime TimeGMT() { return corredor().gmt(); }
inline long MQLInfoInteger(ENUM_MQL_INFO_INTEGER) { return 0; }
inline void Print(const std::string&) {}
inline void Alert(const std::string& texto) { corredor().avisos.push_back(texto); }
inline void ExpertRemove() { corredor().retirado = true; }
double NormalizeDouble(double v, int cifras);
inline double MathRound(double v) { return std::round(v); }

int PositionsTotal();
ulong PositionGetTicket(int k);
long PositionGetInteger(ENUM_POSITION_PROPERTY_INTEGER p);
double PositionGetDouble(ENUM_POSITION_PROPERTY_DOUBLE p);
std::string PositionGetString(ENUM_POSITION_PROPERTY_STRING p);
int OrdersTotal();
ulong OrderGetTicket(int k);
long OrderGetInteger(ENUM_ORDER_PROPERTY_INTEGER p);
double OrderGetDouble(ENUM_ORDER_PROPERTY_DOUBLE p);
std::string OrderGetString(ENUM_ORDER_PROPERTY_STRING p);
double SymbolInfoDouble(const std::string& simbolo, ENUM_SYMBOL_INFO_DOUBLE p);
long SymbolInfoInteger(const std::string& simbolo, ENUM_SYMBOL_INFO_INTEGER p);
double AccountInfoDouble(ENUM_ACCOUNT_INFO_DOUBLE p);

// The standard library's trade class, as far as the template uses it.
class CTrade {
public:
    void SetExpertMagicNumber(ulong magic) { magic_ = static_cast<long>(magic); }
    bool Buy(double volumen, const std::string&, double, double sl, double tp, const std::string& = "") {
        return corredor().abrir_posicion(magic_, 1, volumen, sl, tp);
    }
    bool Sell(double volumen, const std::string&, double, double sl, double tp, const std::string& = "") {
        return corredor().abrir_posicion(magic_, -1, volumen, sl, tp);
    }
    bool BuyStop(double v, double precio, const std::string&, double sl, double tp, ENUM_ORDER_TYPE_TIME t, datetime vence,
                 const std::string& = "") {
        return corredor().poner_pendiente(magic_, 1, true, v, precio, sl, tp, t, vence);
    }
    bool SellStop(double v, double precio, const std::string&, double sl, double tp, ENUM_ORDER_TYPE_TIME t, datetime vence,
                  const std::string& = "") {
        return corredor().poner_pendiente(magic_, -1, true, v, precio, sl, tp, t, vence);
    }
    bool BuyLimit(double v, double precio, const std::string&, double sl, double tp, ENUM_ORDER_TYPE_TIME t, datetime vence,
                  const std::string& = "") {
        return corredor().poner_pendiente(magic_, 1, false, v, precio, sl, tp, t, vence);
    }
    bool SellLimit(double v, double precio, const std::string&, double sl, double tp, ENUM_ORDER_TYPE_TIME t, datetime vence,
                   const std::string& = "") {
        return corredor().poner_pendiente(magic_, -1, false, v, precio, sl, tp, t, vence);
    }
    bool PositionClose(ulong ticket, ulong = 0) { return corredor().cerrar(ticket, 0); }
    bool PositionClosePartial(ulong ticket, double volumen, ulong = 0) { return corredor().cerrar(ticket, volumen); }
    bool PositionModify(ulong ticket, double sl, double tp) { return corredor().modificar(ticket, sl, tp); }
    bool OrderDelete(ulong ticket) { return corredor().borrar(ticket); }
    bool OrderModify(ulong ticket, double precio, double sl, double tp, ENUM_ORDER_TYPE_TIME t, datetime vence,
                     double = 0) {
        return corredor().cambiar_pendiente(ticket, precio, sl, tp, t, vence);
    }

private:
    long magic_ = 0;
};

// An export value as the template's constant of type T: the text the export puts in place of
// the placeholder.
template <class T>
T Constante(const std::map<std::string, std::string>& valores, const std::string& clave);
template <>
std::string Constante(const std::map<std::string, std::string>& valores, const std::string& clave);
template <>
int Constante(const std::map<std::string, std::string>& valores, const std::string& clave);
template <>
double Constante(const std::map<std::string, std::string>& valores, const std::string& clave);
template <>
bool Constante(const std::map<std::string, std::string>& valores, const std::string& clave);
template <>
ulong Constante(const std::map<std::string, std::string>& valores, const std::string& clave);
template <>
ENUM_TIMEFRAMES Constante(const std::map<std::string, std::string>& valores, const std::string& clave);

}  // namespace mql5

#pragma once
// One API connection to TWS or IB Gateway, on the port a caller names or on the first
// standard port that accepts one, and the probe that tells the page which terminal answered.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "broker/cliente.hpp"
#include "broker/modulo.hpp"
#include "common/json.hpp"

namespace corredor {

using comun::Json;

// Label of the terminal that listens on a standard port.
inline constexpr std::array<std::pair<int, std::string_view>, 4> NOMBRE_PUERTO{{
    {7497, "TWS · cuenta demo"},
    {7496, "TWS · cuenta real"},
    {4002, "IB Gateway · demo"},
    {4001, "IB Gateway · real"},
}};
// The label of `puerto` in NOMBRE_PUERTO, else "puerto <n>".
std::string donde(int puerto);

// A port as a caller names it: nothing, a whole number or a text of one.
using Puerto = std::variant<std::monostate, std::int64_t, std::string>;
// Whether a port was named at all: nothing, 0 and the empty text name none.
bool nombrado(const Puerto& p);
// The named port as a whole number from 1 to 65535; ErrorCorredor otherwise.
int entero_puerto(const Puerto& p);

// A connected client and the port it connected on; the caller disconnects it.
struct Conexion {
    std::unique_ptr<Cliente> cliente;
    int puerto = 0;
};

// One attempt on one port, with a fresh client: connected, or the client's failure.
std::unique_ptr<Cliente> _ib(const Puerto& puerto);
// The named port only, or every port of AJUSTES().puertos in turn; the failure names the
// last attempt's failure.
Conexion conectar(const Puerto& puerto = {});
// {"ok": true, "puerto", "donde", "version"}; the client is disconnected in every case.
Json probar(const Puerto& puerto = {});

}  // namespace corredor

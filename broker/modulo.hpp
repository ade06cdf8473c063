#pragma once
// The broker module's error type and the settings every connection reads: the standard ports
// and the time limits. Tests shorten the limits and point the ports at a fake terminal; the
// program keeps the defaults.
#include <array>
#include <chrono>
#include <vector>

#include "common/errores.hpp"

namespace corredor {

class ErrorCorredor : public comun::Error {
public:
    using comun::Error::Error;
};

// Client id of every API connection the system opens.
inline constexpr int CLIENTE = 917;
// The ports tried, in this order, when the caller names none.
inline constexpr std::array<int, 4> PUERTOS{7497, 7496, 4002, 4001};

struct Ajustes {
    std::vector<int> puertos{PUERTOS.begin(), PUERTOS.end()};
    // One connection attempt, from the socket to the next valid id.
    std::chrono::milliseconds limite_conexion{6000};
    // Each request on a connected client (the client's RequestTimeout).
    std::chrono::milliseconds limite_peticion{90000};
};
// Read by each call; changed only while no call runs.
Ajustes& AJUSTES();

}  // namespace corredor

/*
 * Turns a port as a caller gives it into a connected client and tells which terminal answered.
 * conectar builds the list of ports to try; for each one _ib checks the number, makes a fresh
 * client, gives it the time limits of AJUSTES() and connects. The first port that accepts ends the
 * search. probar works on top of conectar and closes what it opened.
 */
#include "broker/conexion.hpp"

#include <charconv>
#include <exception>

#include "broker/mensajes.hpp"
#include "common/fallos.hpp"
#include "common/texto.hpp"

namespace corredor {

namespace {

constexpr std::int64_t PUERTO_MAX = 65535;

}  // namespace

std::string donde(int puerto) {
    for (const auto& [p, nombre] : NOMBRE_PUERTO)
        if (p == puerto) return std::string(nombre);
    return mensajes::puerto_sin_nombre(puerto);
}

bool nombrado(const Puerto& p) {
    // The number 0 names no port, but the text "0" does: it passes this test and entero_puerto
    // then refuses it.
    if (const auto* n = std::get_if<std::int64_t>(&p)) return *n != 0;
    if (const auto* t = std::get_if<std::string>(&p)) return !t->empty();
    return false;
}

int entero_puerto(const Puerto& p) {
    if (const auto* n = std::get_if<std::int64_t>(&p)) {
        if (*n < 1 || *n > PUERTO_MAX) throw ErrorCorredor(mensajes::puerto_no_valido(std::to_string(*n)));
        return static_cast<int>(*n);
    }
    // A port that holds nothing becomes an empty text here and is refused below for having no
    // digits.
    const std::string texto = std::holds_alternative<std::string>(p) ? std::get<std::string>(p) : std::string();
    std::int64_t n = 0;
    const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    // Decimal digits only: no sign, blank or other base reaches the socket.
    const bool digitos = !texto.empty() && texto.find_first_not_of("0123456789") == std::string::npos;
    // "70000" parses but exceeds PUERTO_MAX, and a number too long for 64 bits sets ec; both are
    // refused.
    if (!digitos || ec != std::errc() || fin != texto.data() + texto.size() || n < 1 || n > PUERTO_MAX)
        throw ErrorCorredor(mensajes::puerto_no_valido(texto));
    return static_cast<int>(n);
}

std::unique_ptr<Cliente> _ib(const Puerto& puerto) {
    const int p = entero_puerto(puerto);
    auto ib = std::make_unique<Cliente>();
    ib->RequestTimeout = AJUSTES().limite_peticion;
    ib->connect(p, CLIENTE, AJUSTES().limite_conexion);
    return ib;
}

Conexion conectar(const Puerto& puerto) {
    std::vector<int> candidatos;
    if (nombrado(puerto))
        candidatos.push_back(entero_puerto(puerto));  // a bad port fails here, before any attempt
    else
        candidatos = AJUSTES().puertos;
    std::exception_ptr ultimo;
    for (const int p : candidatos) {
        try {
            return Conexion{_ib(static_cast<std::int64_t>(p)), p};
        } catch (...) {
            // Each failure replaces the one before, so only the last port's is left to report
            // after the loop.
            ultimo = std::current_exception();
        }
    }
    const std::string sufijo = " (" + comun::texto_fallo(ultimo) + ")";
    throw ErrorCorredor(std::string(mensajes::SIN_TERMINAL) +
                        std::string(comun::cortar(sufijo, mensajes::SUFIJO_MAX)));
}

Json probar(const Puerto& puerto) {
    Conexion c = conectar(puerto);
    try {
        Json r = Json::object();
        r["ok"] = true;
        r["puerto"] = c.puerto;
        r["donde"] = donde(c.puerto);
        r["version"] = c.cliente->serverVersion();
        c.cliente->disconnect();
        return r;
    } catch (...) {
        c.cliente->disconnect();
        throw;
    }
}

}  // namespace corredor

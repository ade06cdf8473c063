#pragma once
// User texts of the broker module, shared by code and tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace corredor::mensajes {

// Opens the failure of a connection that no candidate port accepted; " (" + the last failure
// + ")" follows, cut to SUFIJO_MAX characters.
inline constexpr std::string_view SIN_TERMINAL = "No encuentro TWS ni IB Gateway abiertos con la API activada";
inline constexpr std::size_t SUFIJO_MAX = 120;

// The label of a port outside the table of standard ports: "puerto 7000".
std::string puerto_sin_nombre(int puerto);
// A port that is no whole number from 1 to 65535 (the text shown cut short).
std::string puerto_no_valido(std::string_view texto);

// One connection attempt.
std::string nadie_escucha(int puerto);
std::string no_conecta(int puerto, const std::string& detalle);
std::string sin_respuesta_conexion(int puerto, std::int64_t milisegundos);
std::string cliente_en_uso(int cliente, const std::string& detalle);
std::string version_no_valida(std::string_view texto);
std::string conexion_cerrada();
// Appended to a failed attempt: " (último aviso del terminal: 502: …)".
std::string ultimo_aviso(const std::string& aviso);
std::string sin_conexion();
std::string fallo_de_red(const std::string& detalle);

// Messages of the peer that cannot be read.
std::string trama_grande(std::uint64_t bytes);
std::string mensaje_incompleto(std::string_view mensaje);
std::string campo_no_valido(std::string_view mensaje, std::string_view campo);

// A request that ended badly.
std::string sin_respuesta(std::string_view peticion, std::int64_t milisegundos);
std::string error_tws(std::string_view peticion, std::int64_t codigo, const std::string& texto);
std::string contrato_combinado();
std::string demasiados_contratos(std::size_t tope);
std::string fecha_no_valida(std::string_view fecha);

// Resolution of a download item.
inline constexpr std::string_view SIN_CONTINUO = "CORREDOR no encuentra el futuro continuo de ";
inline constexpr std::string_view NO_RECONOCE = "CORREDOR no reconoce el contrato de ";
std::string conid_no_valido(std::string_view texto);
std::string clave_no_texto(std::string_view clave);

// Description of a continuous future in a search record: "SPX · futuro continuo".
inline constexpr std::string_view FUTURO_CONTINUO = " · futuro continuo";

// The download order and the task.
inline constexpr std::string_view CONECTANDO = "conectando con Interactive Brokers…";
inline constexpr std::string_view PIDIENDO = " · pidiendo a CORREDOR…";
inline constexpr std::string_view SIN_DATOS = ": CORREDOR no ha dado datos (¿hace falta suscripción de datos para este mercado?)";
inline constexpr std::string_view ORDEN_DESCONOCIDA = "Orden desconocida";
std::string anos_no_validos(std::string_view texto);
std::string fuentes_danado(std::string_view archivo);
std::string item_no_valido();
std::string falta_orden();

}  // namespace corredor::mensajes

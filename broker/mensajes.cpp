/*
 * Assembles the Spanish texts for connections, requests and downloads that fail; each function
 * returns a new string and keeps no state. Some outside text is shortened by eco or by a 40-byte
 * cut before it is quoted, while details, notices and the terminal's error text go in whole, so
 * their length is up to the caller. Time limits arrive in milliseconds and are worded by segundos.
 */
#include "broker/mensajes.hpp"

#include "common/texto.hpp"

namespace corredor::mensajes {

namespace {
// A text from outside is shown in a failure at most this long.
constexpr std::size_t ECO_MAX = 30;

std::string eco(std::string_view texto) { return std::string(comun::cortar(texto, ECO_MAX)); }
// Whole seconds are shown as seconds and anything else stays in milliseconds, so nothing is
// rounded: 6000 gives "6 s", 1500 gives "1500 ms".
std::string segundos(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    const std::int64_t resto = ms % 1000;
    if (resto == 0) return std::to_string(s) + " s";
    return std::to_string(ms) + " ms";
}
}  // namespace

std::string puerto_sin_nombre(int puerto) { return "puerto " + std::to_string(puerto); }
// Takes text rather than an int because the rejected port may not be a number at all.
std::string puerto_no_valido(std::string_view texto) {
    return "el puerto «" + eco(texto) + "» no es un número entero de 1 a 65535";
}

std::string nadie_escucha(int puerto) { return "nadie escucha en el puerto " + std::to_string(puerto); }
std::string no_conecta(int puerto, const std::string& detalle) {
    return "no se pudo conectar al puerto " + std::to_string(puerto) + " (" + detalle + ")";
}
std::string sin_respuesta_conexion(int puerto, std::int64_t milisegundos) {
    return "el puerto " + std::to_string(puerto) + " no completó la conexión del API en " + segundos(milisegundos);
}
std::string cliente_en_uso(int cliente, const std::string& detalle) {
    return "el id de cliente " + std::to_string(cliente) + " ya está en uso (" + detalle + ")";
}
// The limits 100 and 176 are written out here, so a change to VERSION_MIN or VERSION_MAX must be
// repeated in this text.
std::string version_no_valida(std::string_view texto) {
    return "la versión del API que dio el terminal («" + eco(texto) + "») no está entre 100 y 176";
}
// The leading space and the parentheses let it be joined straight onto a finished failure text.
std::string ultimo_aviso(const std::string& aviso) { return " (último aviso del terminal: " + aviso + ")"; }
std::string conexion_cerrada() { return "el terminal cerró la conexión"; }
std::string sin_conexion() { return "el cliente no está conectado"; }
std::string fallo_de_red(const std::string& detalle) { return "fallo de red con el terminal (" + detalle + ")"; }

// The 16 MiB repeats TRAMA_MAX (16 << 20 bytes) by hand and has to change with it; bytes is the
// length announced, not the amount received.
std::string trama_grande(std::uint64_t bytes) {
    return "el terminal anunció un mensaje de " + std::to_string(bytes) + " bytes (más de 16 MiB): se cierra la conexión";
}
std::string mensaje_incompleto(std::string_view mensaje) {
    return "el mensaje " + std::string(mensaje) + " del terminal llegó incompleto";
}
// The readers pass the message id as mensaje, so a bad price in a historical answer is reported
// against message 17.
std::string campo_no_valido(std::string_view mensaje, std::string_view campo) {
    return "el mensaje " + std::string(mensaje) + " del terminal trae un campo no numérico («" + eco(campo) + "»)";
}

std::string sin_respuesta(std::string_view peticion, std::int64_t milisegundos) {
    return "el terminal no respondió a " + std::string(peticion) + " en " + segundos(milisegundos);
}
std::string error_tws(std::string_view peticion, std::int64_t codigo, const std::string& texto) {
    return "el terminal rechazó " + std::string(peticion) + " con el error " + std::to_string(codigo) + ": " + texto;
}
std::string fecha_no_valida(std::string_view fecha) {
    // substr from position 0 accepts a shorter or even empty date, so no length check is needed.
    return "el terminal envió una barra con una fecha que no se puede leer: '" + std::string(fecha.substr(0, 40)) + "'";
}
std::string demasiados_contratos(std::size_t tope) {
    return "el terminal envió más de " + std::to_string(tope) + " contratos para una sola petición";
}
std::string contrato_combinado() { return "los contratos combinados (BAG) no se piden"; }

std::string conid_no_valido(std::string_view texto) {
    return "el conId «" + eco(texto) + "» no es un número entero";
}
std::string clave_no_texto(std::string_view clave) { return "la clave '" + std::string(clave) + "' no es un texto"; }

std::string anos_no_validos(std::string_view texto) {
    // Cut at 40 bytes like fecha_no_valida, not at ECO_MAX.
    return "los años de la descarga no son un número: '" + std::string(texto.substr(0, 40)) + "'";
}
std::string fuentes_danado(std::string_view archivo) {
    return std::string(archivo) + " está dañado: no descargo nada para no perder los orígenes que guarda";
}
std::string item_no_valido() { return "un mercado de la orden de descarga no es un objeto"; }
std::string falta_orden() { return "falta la orden de descarga"; }

}  // namespace corredor::mensajes

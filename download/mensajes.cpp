#include "download/mensajes.hpp"

#include "common/numeros.hpp"

namespace descargar::mensajes {

namespace {
const std::string COMPLETAR = " (Dukascopy no respondió): vuelve a pulsar «Descargar» y se completan";
}

std::string progreso(const std::string& etiqueta, std::size_t hechos, std::size_t total, bool lento, int ronda,
                     std::size_t en_ronda) {
    std::string t = etiqueta + " · " + std::to_string(hechos) + " de " + std::to_string(total);
    if (lento) t += LENTO;
    if (ronda > 0) t += REINTENTANDO + std::to_string(en_ronda);
    return t;
}

std::string faltan_meses(std::int64_t n) { return "faltan " + std::to_string(n) + " meses" + COMPLETAR; }
std::string faltan_dias(std::int64_t n) { return "faltan " + std::to_string(n) + " días" + COMPLETAR; }

std::string direccion_no_valida(const std::string& url) { return "dirección de descarga no válida: " + url; }
std::string respuesta_no_valida(const std::string& url, const std::string& detalle) {
    return "respuesta HTTP no válida de " + url + " (" + detalle + ")";
}
std::string respuesta_cortada(const std::string& url) { return "la respuesta de " + url + " llegó cortada"; }
std::string respuesta_grande(const std::string& url, std::int64_t tope) {
    return "la respuesta de " + url + " supera el límite de " + std::to_string(tope) + " bytes";
}
std::string redireccion_rechazada(const std::string& url) {
    return "redirección rechazada desde " + url + ": solo se sigue a direcciones https";
}
std::string fallo_de_red(const std::string& url, const std::string& detalle) {
    return "no se pudo descargar " + url + " (" + detalle + ")";
}
std::string curl_no_arranca() { return "no se pudo iniciar libcurl"; }

std::string archivo_ilegible(const std::string& ruta) { return "no se puede leer el archivo de velas " + ruta; }
std::string linea_sin_campos(const std::string& ruta, std::int64_t linea) {
    return ruta + ": la línea " + std::to_string(linea) + " no tiene campos";
}
std::string linea_sin_tiempo(const std::string& ruta, std::int64_t linea, const std::string& campo) {
    return ruta + ": la línea " + std::to_string(linea) + " no empieza por un tiempo (\"" + campo + "\")";
}
std::string archivo_no_escrito(const std::string& ruta, const std::string& motivo) {
    return "no se pudo escribir " + ruta + ": " + motivo;
}

std::string linea_larga(const std::string& ruta, std::int64_t linea) {
    return ruta + ": la línea " + std::to_string(linea) + " es demasiado larga para una vela";
}
std::string archivo_grande(const std::string& ruta) {
    return "el archivo de velas " + ruta + " es demasiado grande";
}

std::string fila_larga(std::size_t largo) {
    return "una vela de " + std::to_string(largo) + " caracteres no cabe en un archivo de velas";
}
std::string demasiadas_filas() { return "demasiadas velas para un archivo"; }

std::string anos_no_validos(double anos) { return "años de historia no válidos: " + comun::repr(anos); }
std::string mercado_no_valido(const std::string& clase, const std::string& sim) {
    return "mercado no válido para descargar: clase \"" + clase + "\", símbolo \"" + sim + "\"";
}

}  // namespace descargar::mensajes

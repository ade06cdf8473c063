#pragma once
// User texts of the download module, shared by code and tests.
#include <cstdint>
#include <string>

namespace descargar::mensajes {

// The sources as the texts name them.
inline constexpr const char* DUKASCOPY = "Dukascopy";
inline constexpr const char* BINANCE = "Binance";
inline constexpr const char* YAHOO = "Yahoo";

// Labels that open every progress text of a Dukascopy series, after the symbol.
inline constexpr const char* ETIQUETA_HORAS = " 1 h · meses";
inline constexpr const char* ETIQUETA_MINUTOS = " 1 min · días";
// Added to a progress text while the feed answers slowly, and in the retry passes.
inline constexpr const char* LENTO = " · el servidor de Dukascopy va lento hoy";
inline constexpr const char* REINTENTANDO = " · reintentando ";

// "EURUSD 1 h · meses · 4 de 121", then LENTO while the feed is slow, then in the retry
// passes (ronda 1 and 2) REINTENTANDO and the number of chunks of the pass.
std::string progreso(const std::string& etiqueta, std::size_t hechos, std::size_t total, bool lento, int ronda,
                     std::size_t en_ronda);
// "faltan 3 meses (Dukascopy no respondió): vuelve a pulsar «Descargar» y se completan"
std::string faltan_meses(std::int64_t n);
// The same with " días" for the minute series.
std::string faltan_dias(std::int64_t n);
// Chunks still missing because the feed sent what cannot be taken, not for lack of an answer:
// "faltan 1 meses: " and the reason (asking again gets the same).
std::string faltan_meses(std::int64_t n, const std::string& motivo);
std::string faltan_dias(std::int64_t n, const std::string& motivo);
// A chunk that decompresses to more than `tope` bytes.
std::string trozo_excesivo(const std::string& clave, std::size_t tope);

// Failures of a fetch that reach the caller.
std::string direccion_no_valida(const std::string& url);
std::string respuesta_no_valida(const std::string& url, const std::string& detalle);
std::string respuesta_cortada(const std::string& url);
std::string respuesta_grande(const std::string& url, std::int64_t tope);
std::string redireccion_rechazada(const std::string& url);
std::string fallo_de_red(const std::string& url, const std::string& detalle);
std::string curl_no_arranca();

// A source never reached: "No hay conexión con Dukascopy: " and the cause, one of the four
// below; a certificate the trust store refuses has its own text.
std::string sin_conexion(const std::string& fuente, const std::string& causa);
std::string sin_direccion(const std::string& anfitrion);
std::string conexion_rechazada(const std::string& anfitrion);
std::string no_contesta(const std::string& anfitrion);
std::string tls_fallida(const std::string& anfitrion, const std::string& detalle);
std::string conexion_cortada(const std::string& anfitrion, const std::string& detalle);
std::string certificado_no_confiable(const std::string& fuente, const std::string& anfitrion,
                                     const std::string& detalle);

// Failures of the candle-file store.
std::string archivo_ilegible(const std::string& ruta);
std::string linea_sin_campos(const std::string& ruta, std::int64_t linea);
std::string linea_sin_tiempo(const std::string& ruta, std::int64_t linea, const std::string& campo);
std::string archivo_no_escrito(const std::string& ruta, const std::string& motivo);
std::string linea_larga(const std::string& ruta, std::int64_t linea);
std::string archivo_grande(const std::string& ruta);
std::string fila_larga(std::size_t largo);
std::string demasiadas_filas();

// "BTCUSDT 1h · 2018-01 · 1 de 3 meses"
std::string progreso_binance(const std::string& sim, const std::string& v, int ano, const std::string& mes,
                             std::size_t k, std::size_t n);
// A damaged monthly archive and a line of it that is no candle.
std::string zip_danado(const std::string& detalle);
std::string miembro_grande(std::size_t tope);
std::string kline_no_valida(std::size_t linea);
// A candle folder that cannot be listed, and a price list that is not one.
std::string carpeta_ilegible(const std::string& ruta);
std::string pares_no_validos();
// A chart answer without the part named.
std::string grafico_sin(const std::string& que);
// "SPY 1d"
std::string progreso_yahoo(const std::string& sim, const std::string& v);

// The download task: a source that did not answer, and a candle file from another origin.
inline constexpr const char* NO_RESPONDIO = ": la fuente no respondió (se retomará la próxima vez)";
std::string otro_origen(const std::string& id, const std::string& archivo, const std::string& fuente);

// A number of years of minute history that is not a number.
std::string anos_no_validos(double anos);
// The years argument of the task: not a finite number of at most 100.
std::string anos_texto_no_valido(const std::string& texto);
// A symbol or class that would not make a safe file name.
std::string mercado_no_valido(const std::string& clase, const std::string& sim);

}  // namespace descargar::mensajes

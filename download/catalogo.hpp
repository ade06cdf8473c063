#pragma once
// The fixed vocabulary of downloads: the three sources and their bar sizes, the built-in
// catalogue of markets, the safe download symbol, the download id and its candle file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace descargar {

// A source key and the bar sizes it offers, in the order the catalogue listing uses.
using Fuente = std::pair<std::string, std::vector<std::string>>;
// "duka" {"1h", "1m"}, "binance" {"1h", "5m"}, "yahoo" {"1d", "1h", "5m"}.
const std::vector<Fuente>& VELAS();
// The bar sizes of a source; nullptr for an unknown key (keys compare exactly).
const std::vector<std::string>* velas_de(std::string_view fuente);

// A catalogue row: the symbol as the source names it, the display name, the source key.
struct Mercado {
    std::string sim, nombre, fuente;
};
using Clase = std::pair<std::string, std::vector<Mercado>>;
// 87 rows under forex, indice, materia, cripto, etf, accion, in that order.
const std::vector<Clase>& CATALOGO();
bool es_clase(std::string_view clase);

// A download symbol: 1 to 24 characters, each an ASCII letter or digit or one of . ^ = _ -
inline constexpr const char* SIMBOLO_OK = "^[A-Za-z0-9.^=_-]{1,24}$";
bool simbolo_ok(std::string_view sim);

// Every source download checks its market before the symbol enters a path or an address,
// whatever its caller: ErrorDescarga unless the symbol passes simbolo_ok without "..", the
// class is a catalogue class and the bar size one of `fuente`'s (when given).
void comprobar_mercado(const std::string& sim, const std::string& clase, std::string_view fuente = {},
                       std::string_view velas = {});

// "fuente:clase:símbolo:velas", e.g. "duka:materia:XAUUSD:1h".
struct IdDescarga {
    std::string fuente, clase, sim, velas;
};
// True when `i` names a known source, class and bar size of that source and a safe symbol
// without "..". Never fails on text.
bool id_valido(std::string_view i);
// The parts of a valid id; nothing when id_valido refuses it.
std::optional<IdDescarga> leer_id(std::string_view i);
std::string texto_id(const IdDescarga& id);

// The candle file of a series: "1h" and "1d" in the markets folder, finer bars in the minutes
// folder; a Binance series always under the class "cripto".
std::filesystem::path archivo_velas(const IdDescarga& id);

}  // namespace descargar

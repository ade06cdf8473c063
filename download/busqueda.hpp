#pragma once
// The page's two read operations, run on the interface server's request threads: the
// catalogue listing with what is already on disk, and the market search across the catalogue,
// Binance's spot pairs and Yahoo's search service.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "engine/velas.hpp"

namespace descargar {

// Yahoo quote type -> class code (7 rows); Spanish search words -> English search text (31);
// crypto-currency names -> ticker (14). Rows in their fixed order.
using Tabla = std::vector<std::pair<std::string, std::string>>;
const Tabla& TIPO_YAHOO();
const Tabla& ES_EN();
const Tabla& CRIPTO_NOMBRES();
// The value of `clave` in a table; nullptr when it is no key.
const std::string* valor_de(const Tabla& tabla, std::string_view clave);

// One entry per catalogue market and bar size of its source (233 with the built-in
// catalogue): {"id", "clase", "sim", "nombre", "fuente", "velas", "descargado"}, `descargado`
// when the series' candle file is in the markets or minutes folder. Reads two folder listings
// and no file; ErrorDescarga when a folder cannot be listed.
comun::Json catalogo();

// At most 40 markets for what the user typed: {"clase", "sim", "nombre", "fuente", "origen",
// "ids", "descargado"}, catalogue hits first, then Binance pairs, then Yahoo quotes, each
// market (class and symbol) once. `hay` holds the markets that have data ("Y-" + symbol for
// a daily Yahoo file). Fewer than 2 characters after trimming: empty, and no request.
// `sin_respuesta`, when given, gets the outside sources that could not be asked ("Binance":
// no pair list; "Yahoo": no answer), whose hits are then missing.
comun::Json buscar(std::string_view q, const std::set<motor::Clave>& hay, std::vector<std::string>* sin_respuesta = nullptr);

// The Binance pairs quoted in USDT, USDC or EUR, ascending: a cache of the process refreshed
// when older than 86400 s or empty, under one lock held through the refresh. No answer leaves
// the cache as it was; an answer that is no JSON list of {"symbol"} throws (cache unchanged).
std::shared_ptr<const std::vector<std::string>> binance_pares();
// Empties the cache (tests).
void olvidar_pares();

// The Yahoo search query: "q=<texto>&quotesCount=12&newsCount=0", form-encoded.
std::string consulta_busqueda(std::string_view texto);

}  // namespace descargar

#pragma once
// Terminal export files: the header line our script writes, the list of exported files of every
// installation for the page, and the market class a header tells.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"

namespace pasavelas {

using comun::Json;

// Header table: key -> value (UTF-8, blanks trimmed) from line 1 of an export file.
using Cabecera = std::map<std::string, std::string, std::less<>>;

// The terminal time frames read, with their bar size.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> TF = {
    {{"M1", "1m"}, {"M5", "5m"}, {"H1", "1h"}, {"D1", "1d"}}};
// The bar size of a terminal time frame; nothing for the others.
std::optional<std::string_view> tf_de(std::string_view tf);

inline constexpr std::array<std::string_view, 20> DIVISAS = {
    "EUR", "USD", "GBP", "JPY", "CHF", "AUD", "NZD", "CAD", "SEK", "NOK",
    "DKK", "PLN", "HUF", "CZK", "TRY", "ZAR", "MXN", "SGD", "HKD", "CNH"};

// Symbols that begin like the US stock indices, matched at the start ignoring case.
inline constexpr std::string_view INDICES_EEUU =
    "^(US ?30|US ?100|US ?500|USTEC|NAS ?100|NDX|SPX ?500|SP ?500|DJ ?30|DJI|USA ?30|USA ?500|USTECH|WS30)";
bool indice_eeuu(std::string_view simbolo);

// Keyword of a symbol group path -> market class, in the order they are tried.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> CLASE_PALABRAS = {{
    {"crypto", "cripto"}, {"forex", "forex"}, {"fx", "forex"},      {"metal", "materia"}, {"energ", "materia"},
    {"commod", "materia"}, {"agri", "materia"}, {"indic", "indice"}, {"index", "indice"}, {"cash", "indice"},
    {"etf", "etf"},       {"stock", "accion"}, {"share", "accion"}, {"equit", "accion"},
}};
inline constexpr std::array<std::string_view, 4> METALES = {"XAU", "XAG", "XPT", "XPD"};
inline constexpr std::array<std::string_view, 3> ENERGIA = {"OIL", "BRENT", "WTI"};
inline constexpr std::array<std::string_view, 6> INDICE_LETRAS = {"GER", "DAX", "FRA", "JPN", "AUS", "ESP"};
inline constexpr std::array<std::string_view, 4> INDICE_CIFRA = {"UK1", "JP2", "EU5", "HK5"};
inline constexpr std::array<std::string_view, 6> CRIPTO = {"BTC", "ETH", "XRP", "LTC", "SOL", "ADA"};

// The header table of an export file; nothing when it cannot be read or its first line (at most
// 64 KiB) does not begin with "#OV1".
std::optional<Cabecera> cabecera(const std::filesystem::path& p);

// The market class code a header tells: its group path first, then its symbol.
std::string clase_de(const Cabecera& c);

// Lines of a file (a last line without line end counts); nothing when it cannot be read.
std::optional<std::size_t> contar_lineas(const std::filesystem::path& p);

// Exported files of every installation, installation by installation and by path: objects with
// ruta, simbolo, tf, servidor, clase, descripcion, velas and fecha. Line counts are kept by path
// while the file stays the same. A file whose time cannot be read ends the listing
// (std::filesystem::filesystem_error).
Json exportados();

}  // namespace pasavelas

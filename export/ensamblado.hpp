#pragma once
// One Expert Advisor from the shipped template: the placeholders filled from a bank entry and
// its genome, the library and the code pieces put in, the file written to the export folder.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace forjador {

using comun::Json;

// The chart an Expert Advisor runs on, by time frame of the strategy: the MQL5 base period and
// the seconds of the bars it groups from the base bars (0: the base bars as they are).
struct MarcoEa {
    std::string_view tf, base;
    int agrupar;
};
extern const std::array<MarcoEa, 8> TF;

// The folder of plantilla.mq5 and biblioteca.mqh: "mql5" beside this module when it exists,
// else beside the web resources folder.
std::filesystem::path AQUI();
// Replaces the resource folder (tests); an empty path gives back the default. Call before any
// thread exports.
void fijar_aqui(std::filesystem::path carpeta);

// The output folder: "mt5" in the generator's export folder of the data folder.
std::filesystem::path EXPORTADAS();

// A market as the Expert Advisor names it: every daily mark "Y-" removed.
std::string sin_diario(std::string_view mercado);

// "Orvanta_" + id + sufijo + ".mq5" with every character outside ASCII letters, digits and
// ". _ - ^ =" turned into "_", so ids and markets typed on the page stay inside the folder.
std::string nombre_archivo(std::string_view id, std::string_view sufijo);

// The template's placeholders for bank entry x on its market "mercado", each key with its text,
// in the order they are replaced (the arguments as for _exportar_uno). Throws as it does before
// anything is written.
std::vector<std::pair<std::string_view, std::string>> sustituciones(const Json& x, double fraccion = 1.0,
                                                                    const Json& cartera = nullptr);

// Writes the Expert Advisor of bank entry x on its market "mercado" and returns its record
// {"ok", "ruta", "nombre", "codigo", "texto"}. `fraccion` is its share of the capital;
// `cartera`, when a non-empty list, all markets of the strategy (it sets the magic number's
// position and the rules comment's last line). Throws on a missing key, an unknown time frame
// or exit, a signal or filter without piece, a missing resource file or a failed write; the
// previous file of the same name then stays as it was.
Json _exportar_uno(const Json& x, double fraccion = 1.0, std::string_view sufijo = {},
                   const Json& cartera = nullptr);

}  // namespace forjador

#pragma once
// MQL5 literals and the notation of the code pieces. A piece is its MQL5 text with tokens
// ("$" and upper-case letters or digits, e.g. "$I0", "$LIM") where values go in.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace forjador {

using comun::Json;

// A number as an MQL5 double literal: whole values as their exact digits and ".0" (-0.0 gives
// "0.0", 1e20 gives 1 and twenty zeros and ".0"), others as the shortest round-trip text.
// A text holding a decimal number reads as that number; anything else, and a value without
// a literal (NaN, infinities), throws ErrorForjador.
std::string f(double x);
std::string f(const Json& x);

// A number as an MQL5 int literal, rounded to the nearest whole number, halves to even.
std::string _i(double x);
std::string _i(const Json& x);

// The value of a JSON number, a boolean or a text holding a decimal number; `que` names it in
// the error otherwise.
double como_numero(const Json& x, std::string_view que = "valor");

// A value as the text a message shows: a text as it stands, anything else as JSON.
std::string como_texto(const Json& x);

// The texts joined with `separador` between them.
std::string unir(const std::vector<std::string>& partes, std::string_view separador);

// The piece with every token replaced by valor(token), tokens taken left to right.
using ValorFicha = std::function<std::string(std::string_view ficha)>;
std::string rellenar(std::string_view pieza, const ValorFicha& valor);

}  // namespace forjador

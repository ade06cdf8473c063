#pragma once
// The MQL5 subset of the Expert Advisor library and its mechanical rewrite to C++: dynamic
// arrays become the checked arrays of paridad/mql5.hpp, everything else stays as written.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace paridad {

// "double a[], b[];" -> "Arr a, b;", "const double &x[]" -> "const Arr &x", "int &k[]" ->
// "ArrI &k"; fixed arrays ("double nv[2];") are left as they are.
std::string a_cpp(std::string_view mql5);

// The functions that the text defines.
std::set<std::string> funciones_definidas(std::string_view mql5);

// What in the text leaves the subset, one Spanish message per fault with its line; empty when
// the text keeps to it. Comments and string literals are not read. The text may call what it
// defines, the permitted built-ins and `otras` (what the files it is joined with define).
std::vector<std::string> fuera_del_subconjunto(std::string_view mql5, const std::set<std::string>& otras = {});

// The MQL5 built-ins the subset may call.
const std::vector<std::string>& funciones_permitidas();

// The Expert Advisor template, terminal calls and all, as C++ for the harness: "#property" and
// "#include" lines dropped, "input" removed, every constant "const T NAME = {{KEY}};" (or with
// the value in quotes) made a variable that the appended PonerConstantes(valores) sets from
// the export's text for KEY, the library's place left empty (it is joined before the template),
// the bodies of Senal and Filtros calling SenalArnes(i, lado) and FiltrosArnes(i), and arrays
// of MqlRates made Lista<MqlRates>. comun::ErrorValor names a placeholder left in the code.
std::string plantilla_a_cpp(std::string_view mql5);

// Replaces the one occurrence of `antes` by `despues`; comun::ErrorValor when `antes` is missing
// or appears more than once, so a mutation never lands somewhere unmeant.
std::string sustituir_una(std::string_view texto, std::string_view antes, std::string_view despues);

}  // namespace paridad

#pragma once
// The blind exam of one bank strategy: its blind measures against fixed thresholds, a run with
// double costs, the blind trades in four parts, buy-and-hold, the test against chance and the
// robust bank. The record goes to the results file and to the bank entry. Also what the exam
// and the reserve attempt share: finding an entry and storing a record in both files.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "generator/lab/preparar.hpp"

namespace generador {

using comun::Json;

namespace textos {
inline constexpr const char* ESTRATEGIA_AUSENTE = "La estrategia %s no está en el banco.";
// The criteria, in the order of the exam record.
inline constexpr std::array<const char*, 10> CRITERIOS = {
    "30 operaciones a ciegas",
    "+10 %/año",
    "factor de beneficio 1,4",
    "caída menor de 25 %",
    "gana con costes dobles",
    "3 de 4 tramos positivos",
    "el último tramo (lo más reciente) gana",
    "gana a comprar y mantener",
    "supera al azar (p < ",  // followed by the bar and ")"
    "banco robusto",
};
}  // namespace textos

// The bank holds no strategy of that id. A class of its own, apart from comun::ErrorClave: the
// automatic examiner skips a strategy on this failure alone.
class ErrorEstrategiaAusente : public comun::Error {
public:
    explicit ErrorEstrategiaAusente(const std::string& ident);
    const std::string& ident() const noexcept { return ident_; }

private:
    std::string ident_;
};

// The clock of the records' local times; tests give their own.
using Ahora = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point ahora_de(const Ahora& ahora);

// The first entry of `banco` whose "id" is `ident`; ErrorEstrategiaAusente when none.
Json& entrada_de(Json& banco, const std::string& ident);

// Stores record `registro` under key `k` of strategy `ident`: in the results file, then in the
// entry of a bank re-read at that moment, all under CERROJO_R() and the bank's file lock, so an
// entry another process wrote in between stays. A damaged bank or results file fails with
// comun::ErrorArchivo before anything is written; an id gone from the bank fails with
// ErrorEstrategiaAusente and stores nothing.
void guardar_en_ambos(const std::string& ident, const std::string& k, const Json& registro);

// What the exam's runs on the laboratory gave.
struct CorridasExamen {
    std::vector<double> ciegas;     // net results of the blind trades, in entry order
    std::vector<double> dobles;     // the same run with double costs
    double anos = 0;                // length of the blind segment in years
    std::optional<double> mercado;  // buy-and-hold to beat; nothing for a short side or no share
    double p = 1.0;                 // test against chance; 1.0 without blind trades
    Json robusto;                   // the robust bank; {"fallos": ["sin operaciones"]} without trades
};

// The runs of prepared strategy `p` with side `lado`: selection, blind, blind at double cost,
// buy-and-hold, chance and robust bank on the blind segment.
CorridasExamen correr_examen(const Preparada& p, double lado);

// The exam record of the runs for a strategy on time frame `tf`: hora, criterios, aprobado, p,
// mercado, robusto (without por_ano), por_ano. A minute frame has no buy-and-hold criterion.
Json registro_examen(const CorridasExamen& r, std::string_view tf, const std::string& hora);

// The exam of bank strategy `ident`, stored in the results file and the bank. Prints nothing;
// every failure reaches the caller. Runs on the class's shared laboratory: a caller with other
// threads holds CERROJO().
void examen(const std::string& ident, const Ahora& ahora = {});

}  // namespace generador

#pragma once
// Server clocks by a reference market: the server's hourly moves against the same market's
// hourly moves on Binance (exact UTC), in the months of the clock changes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pasavelas {

// (broker symbol prefix of the letters-only symbol, Binance pair), in the order tried.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> REFERENCIAS = {
    {{"EURUSD", "EURUSDT"}, {"XAUUSD", "PAXGUSDT"}, {"BTCUSD", "BTCUSDT"}}};

// Fewest Binance hours compared, and the usable hours a candidate must pass.
inline constexpr std::size_t MIN_HORAS_BINANCE = 500;
inline constexpr std::size_t MIN_HORAS_UNIDAS = 300;

struct MesAno {
    int ano, mes;
    auto operator<=>(const MesAno&) const = default;
};

// The clock-change months (3, 4, 10, 11) of the last bar's year and the year before whose
// first day is strictly earlier than 31 days before `fin`: the last six, ascending.
std::vector<MesAno> meses_cambio(std::int64_t fin);

// Closes of a Binance pair by UTC second of the hour's open, ascending, one per second.
struct SerieBinance {
    std::vector<std::int64_t> t;
    std::vector<double> cierre;
};

// The hourly closes of `par` in those months from the monthly archives (four workers; two tries
// of 20 s each). Nothing when no month gave a row. ErrorPasavelas for an archive that cannot be
// read (no ZIP, no member, a member above 64 MiB, a bad line).
std::optional<SerieBinance> _binance(const std::string& par, const std::vector<MesAno>& meses);

// The rows of one month's archive member: (UTC second, close) in file order.
void leer_klines(std::string_view csv, std::vector<std::pair<std::int64_t, double>>& filas);

struct Candidato {
    double correlacion;
    int desfase;
    std::string regla;
};
// Best first: higher correlation, then higher offset, then "ninguno", "europa", "eeuu".
void ordenar(std::vector<Candidato>& c);

struct ResultadoReferencia {
    int desfase;
    std::string regla;
    double correlacion;  // rounded to 3 decimals
    double ventaja;      // over the second candidate, rounded to 3 decimals
    bool operator==(const ResultadoReferencia&) const = default;
};

// Every candidate clock of a server series against a Binance series already fetched.
std::optional<ResultadoReferencia> comparar(std::span<const std::int64_t> t_srv, std::span<const double> cierres,
                                            const SerieBinance& binance);

// The server's clock from one hourly export file of a reference market: its times and closes
// in file order against `par` on Binance. Nothing when the data say too little; ErrorPasavelas
// (or a download failure) when something cannot be read.
std::optional<ResultadoReferencia> detectar_referencia(std::span<const std::int64_t> t_srv,
                                                       std::span<const double> cierres, const std::string& par);

}  // namespace pasavelas

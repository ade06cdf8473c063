#pragma once
// The engine's vocabulary and fixed numbers, read by every later module.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/errores.hpp"
#include "common/json.hpp"

namespace motor {

// Failures of the engine's computations (missing keys, values outside a table).
class ErrorMotor : public comun::Error {
public:
    using comun::Error::Error;
};

inline constexpr std::array<std::string_view, 6> CLASES = {"etf", "cripto", "accion", "indice", "forex", "materia"};
inline constexpr int USOS = 3;
inline constexpr int PLAZAS = 3;
inline constexpr int CALENTAR = 210;
inline constexpr double LISTON_BUSQUEDA = 0.01;
inline constexpr double LISTON_FINAL = 0.004;
inline constexpr int RESERVA_DIAS = 91;
inline constexpr double ANO = 3.15576e16;  // nanoseconds in 365.25 days
inline constexpr int OPS_MINIMAS = 30;
inline constexpr std::int64_t GRANDE = 1000000000;

// The eight time frames, finest first.
inline constexpr std::array<std::string_view, 8> TIEMPOS = {"1m", "5m", "10m", "15m", "30m", "1h", "4h", "1d"};
inline constexpr std::array<std::string_view, 5> MINS = {"1m", "5m", "10m", "15m", "30m"};

// True for "1m".."30m".
bool es_minutos(std::string_view tf);
// Minutes of a bar of a minute time frame; ErrorMotor for any other key.
int MIN_TF(std::string_view tf);
// Resampling rule of a time frame ("4h", "1D", "5min", ... or nothing for stored candles);
// ErrorMotor for an unknown key.
std::optional<std::string_view> TF(std::string_view tf);
// Length of a bar of a time frame in nanoseconds (1h = 3.6e12); ErrorMotor for an unknown key.
std::int64_t duracion_ns(std::string_view tf);

// Costs by class; ErrorMotor for a class outside CLASES.
double BASE_COSTE(std::string_view clase);
double COMISION(std::string_view clase);
// Cost of one trade as a fraction of a position of value `tam` (USD).
double coste(std::string_view clase, double tam);

// Loads the engine: reads the capital from the settings (the paths module must be loaded).
void iniciar();
// Account capital in USD, read once by iniciar(); 10000.0 when the settings hold no positive number.
double CAP();
// The capital a settings record gives: its "capital" when a positive finite number, else 10000.0.
double capital_de(const comun::Json& ajustes);

// Folder of the evaluation register (the bank folder).
std::filesystem::path BASE();
// Asset class of the next laboratory; nothing means every class. Read at the moment of use.
std::optional<std::string> CLASE();
void fijar_CLASE(std::optional<std::string> clase);
// Path of the evaluation register; BASE()/"registro.jsonl" unless assigned (an empty path resets it).
std::filesystem::path REGISTRO();
void fijar_REGISTRO(std::filesystem::path ruta);

// One line to standard output: local "%d/%m %H:%M:%S", a blank and the text; flushed at once.
void log(std::string_view texto);

}  // namespace motor

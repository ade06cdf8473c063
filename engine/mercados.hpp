#pragma once
// The market scan of the candle folders, the engine-wide minute data and which market may run
// in which time frame.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/velas.hpp"

namespace motor {

// Finest accepted minute file of a market: its table and native minutes (1 or 5).
struct Minutos {
    TablaVelas velas;
    int minutos = 0;
};

// A candle file the scan leaves out, and why (a Spanish text naming the first bad line when
// the file does not parse).
struct Descarte {
    std::filesystem::path ruta;
    std::string motivo;
};
// Hears of every file a folder scan leaves out. The slot is empty unless installed, once, at
// start-up before any thread runs (a task that reports to a person at a terminal).
using AvisoDescarte = void (*)(const Descarte&);
void instalar_aviso_descarte(AvisoDescarte aviso);

// Market map of class `solo` (every class when nothing) from the hourly/daily folder and the
// minute folder; replaces the engine-wide minute data of the scanned classes. Files are taken
// in name order; each one left out goes to the installed AvisoDescarte.
Mercados mercados(std::optional<std::string_view> solo = std::nullopt);
// The same scan over given listings of the two folders, taken in the order given. Files left
// out are added to `descartes` when given (those of another class than `solo` are not).
Mercados mercados_de(const std::vector<std::filesystem::path>& horas,
                     const std::vector<std::filesystem::path>& minutos, std::optional<std::string_view> solo,
                     std::vector<Descarte>* descartes = nullptr);

// The engine-wide minute map (MIN) and minute-only set (SOLO_MIN), read under their lock.
// (Named apart from MIN itself, which system headers may define as a macro.)
std::optional<Minutos> MIN_de(const Clave& k);
std::map<Clave, Minutos> MIN_copia();
bool en_SOLO_MIN(const Clave& k);
std::set<Clave> SOLO_MIN_copia();

// True for hourly and minute-only markets (symbol without a leading "Y-").
bool horario(const Clave& k);
// The symbol without a leading "Y-".
std::string base(const Clave& k);
// True when market k may run in time frame tf; for "1d" k must be held by ms.
bool usable(const Clave& k, std::string_view tf, const Mercados& ms);

}  // namespace motor

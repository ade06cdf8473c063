/*
 * Answers lookups on time frames and asset classes, and keeps the process-wide settings: capital,
 * current class and register path. An unknown key throws ErrorMotor instead of falling back to a
 * default. One mutex guards the three settings, and their getters return copies, so callers hold
 * no lock. iniciar must run before costs are computed from the capital, which otherwise stays at
 * 10000.
 */
#include "engine/constantes.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "paths/rutas.hpp"

namespace motor {

namespace {

struct Costes {
    std::string_view clase;
    double base;
    double comision;
};
constexpr Costes COSTES[] = {
    {"etf", 0.0002, 2.0},   {"accion", 0.0002, 2.0}, {"forex", 0.0001, 4.0},
    {"indice", 0.0004, 2.0}, {"materia", 0.0008, 2.0}, {"cripto", 0.004, 0.0},
};

// The reference points into the constant table, so it stays valid for the whole program.
const Costes& costes_de(std::string_view clase) {
    for (const auto& c : COSTES)
        if (c.clase == clase) return c;
    throw ErrorMotor("clase desconocida: '" + std::string(clase) + "'");
}

// Guards the three variables below; take it for each read or write of them.
std::mutex cerrojo;
std::optional<std::string> clase_actual;
std::optional<std::filesystem::path> registro_actual;
double capital = 10000.0;

}  // namespace

bool es_minutos(std::string_view tf) {
    for (auto m : MINS)
        if (m == tf) return true;
    return false;
}

int MIN_TF(std::string_view tf) {
    if (tf == "1m") return 1;
    if (tf == "5m") return 5;
    if (tf == "10m") return 10;
    if (tf == "15m") return 15;
    if (tf == "30m") return 30;
    throw ErrorMotor("marco de minutos desconocido: '" + std::string(tf) + "'");
}

// An unknown frame throws, so an empty result can only mean that the candles are used without
// resampling.
std::optional<std::string_view> TF(std::string_view tf) {
    if (tf == "1h" || tf == "1m") return std::nullopt;
    if (tf == "4h") return "4h";
    if (tf == "1d") return "1D";
    if (tf == "5m") return "5min";
    if (tf == "10m") return "10min";
    if (tf == "15m") return "15min";
    if (tf == "30m") return "30min";
    throw ErrorMotor("marco temporal desconocido: '" + std::string(tf) + "'");
}

std::int64_t duracion_ns(std::string_view tf) {
    constexpr std::int64_t MINUTO = 60'000'000'000;
    // Tested first, so MIN_TF only sees keys it knows: "15m" gives 15 * 60e9 = 9e11 ns.
    if (es_minutos(tf)) return MIN_TF(tf) * MINUTO;
    if (tf == "1h") return 60 * MINUTO;
    if (tf == "4h") return 240 * MINUTO;
    if (tf == "1d") return 1440 * MINUTO;
    throw ErrorMotor("marco temporal desconocido: '" + std::string(tf) + "'");
}

double BASE_COSTE(std::string_view clase) { return costes_de(clase).base; }
double COMISION(std::string_view clase) { return costes_de(clase).comision; }

// The fixed commission weighs more on a small position: an "etf" trade of 3333.33 costs 0.0002 + 2
// / 3333.33 = 0.0008, while one of 10000 costs 0.0004.
double coste(std::string_view clase, double tam) {
    const auto& c = costes_de(clase);
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(tam > 0)) throw ErrorMotor("tamaño de posición no positivo: " + std::to_string(tam));
    return c.base + c.comision / tam;
}

double capital_de(const comun::Json& ajustes) {
    auto it = ajustes.find("capital");
    if (it == ajustes.end() || !it->is_number() || it->is_boolean()) return 10000.0;
    double v = it->get<double>();
    // A capital that is not a positive number would make every cost meaningless.
    return (std::isfinite(v) && v > 0) ? v : 10000.0;
}

void iniciar() {
    // The settings are fetched before the lock is taken, so other threads never wait on the paths
    // module.
    double c = capital_de(rutas::ajustes());
    std::lock_guard lock(cerrojo);
    capital = c;
}

double CAP() {
    std::lock_guard lock(cerrojo);
    return capital;
}

std::filesystem::path BASE() { return rutas::BANCO(); }

std::optional<std::string> CLASE() {
    std::lock_guard lock(cerrojo);
    return clase_actual;
}

void fijar_CLASE(std::optional<std::string> clase) {
    std::lock_guard lock(cerrojo);
    clase_actual = std::move(clase);
}

std::filesystem::path REGISTRO() {
    {
        // The inner block releases the mutex before BASE() calls into the paths module.
        std::lock_guard lock(cerrojo);
        if (registro_actual) return *registro_actual;
    }
    return BASE() / "registro.jsonl";
}

void fijar_REGISTRO(std::filesystem::path ruta) {
    std::lock_guard lock(cerrojo);
    // An empty path goes back to the default register.
    if (ruta.empty())
        registro_actual.reset();
    else
        registro_actual = std::move(ruta);
}

void log(std::string_view texto) {
    std::time_t ahora = std::time(nullptr);
    std::tm local{};
    localtime_r(&ahora, &local);
    char marca[32];
    std::strftime(marca, sizeof marca, "%d/%m %H:%M:%S", &local);
    // The explicit length is required: a string_view need not end in a null character.
    std::printf("%s %.*s\n", marca, static_cast<int>(texto.size()), texto.data());
    std::fflush(stdout);
}

}  // namespace motor

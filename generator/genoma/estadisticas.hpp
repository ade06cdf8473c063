#pragma once
// The statistics record of a run: the engine's four measures followed by fourteen
// professional statistics, measured from the trades over one span of time.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace motor {
class Lab;
struct Clave;
struct Operacion;
}  // namespace motor

namespace generador {

using comun::Json;

inline constexpr std::int64_t DIA_NS = 86400000000000;

// The fields of a trade that the measures read.
struct OpMedida {
    std::int64_t entrada_ns;
    std::int64_t salida_ns;
    double neto;  // net contribution to capital, a fraction
};

// The record in typed form; nothing where the record holds null. The loop keeps it typed
// until a bank entry writes it.
struct Estadisticas {
    std::int64_t ops = 0;
    double anual = -100, pf = 0, caida = -100;
    bool sin_operaciones = true;  // the four measures are the whole numbers 0, -100, 0, -100
    bool pf_sin_perdidas = false;  // pf is the whole number 99
    std::optional<double> ret_dd, sqn, sharpe, sortino, estabilidad, ulcer, esperanza, aciertos, ratio_gp;
    std::optional<std::int64_t> perdidas_seguidas;
    std::optional<double> exposicion;
    std::optional<std::int64_t> bajo_agua_dias;
    std::optional<double> sqn_r, r_esperado;
    // The quick challenge score the ranking "fondeo" stores; the record's last key when set.
    std::optional<double> fondeo;

    // A statistic by its key in the record ("ops", "anual", ..., "r_esperado", "fondeo");
    // nothing where the record holds null or has no such key.
    std::optional<double> valor(std::string_view clave) const;
    // A key's value as the record writes it (integers stay integers); null where valor has nothing.
    Json campo(std::string_view clave) const;
};

// A statistics record read from JSON (a stored bank entry, a test's record) with the same
// questions Estadisticas answers, so the score and the bank filters are written once for both.
// Keys are read when asked; one that is missing where it is needed fails with comun::ErrorClave.
class RegistroJson {
public:
    explicit RegistroJson(const Json& m) : m_(&m) {}
    bool es_registro() const { return m_->is_object(); }
    double estricto(std::string_view clave) const;
    // Nothing where the record holds null or lacks the key.
    std::optional<double> valor(std::string_view clave) const;
    Json campo(std::string_view clave) const;
    // The quick challenge score: 0.0 unless the record holds a truthy one.
    double fondeo() const;

private:
    const Json* m_;
};

// Estadisticas asked as RegistroJson is.
class RegistroTipado {
public:
    explicit RegistroTipado(const Estadisticas& e) : e_(&e) {}
    bool es_registro() const { return true; }
    double estricto(std::string_view clave) const;
    std::optional<double> valor(std::string_view clave) const { return e_->valor(clave); }
    Json campo(std::string_view clave) const { return e_->campo(clave); }
    double fondeo() const { return e_->fondeo.value_or(0.0); }

private:
    const Estadisticas* e_;
};

// Measures the trades `o` (engine order, by entry) over the span a..b (nanoseconds, a <= b).
// `rs`: the R multiple of each trade, used only when it holds one value per trade.
Estadisticas medir_estadisticas(std::span<const OpMedida> o, std::int64_t a, std::int64_t b,
                                std::optional<std::span<const double>> rs = std::nullopt);

// The 18-key record, in its fixed key order, then "fondeo" when set.
Json registro(const Estadisticas& e);

Json estadisticas(std::span<const OpMedida> o, std::int64_t a, std::int64_t b,
                  std::optional<std::span<const double>> rs = std::nullopt);

// The measured fields of the engine's trades, in their order.
std::vector<OpMedida> medibles(const std::vector<motor::Operacion>& ops);

Json estadisticas(const std::vector<motor::Operacion>& o, std::int64_t a, std::int64_t b,
                  std::optional<std::span<const double>> rs = std::nullopt);

}  // namespace generador

/*
 * Builds the flat strategy record from a genome and its run configuration, and condenses measured
 * trades into a short dated equity curve. dic copies or defaults values and carries the whole
 * genome along under gen. curva compounds the trades first and samples afterwards, taking each
 * date from fecha_utc.
 */
#include "generator/genoma/estrategia.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

#include "common/numeros.hpp"

namespace generador {

Json dic(const Json& cfg, const Json& x) {
    Json c = Json::object();
    c["clase"] = comun::en(cfg, "clase");
    c["sim"] = comun::en(cfg, "sim");
    c["tf"] = comun::en(cfg, "tf");
    c["lado"] = comun::en(cfg, "lado");
    c["fam"] = comun::en(x, "fam");
    c["p"] = Json::array();
    c["salida"] = comun::en(x, "salida");
    c["stop"] = comun::en(x, "stop");
    c["tp"] = comun::en(x, "tp");
    c["barras"] = comun::en(x, "barras");
    c["filtro"] = 0;
    c["be"] = comun::valor_o(x, "be", 0);
    c["sesion"] = comun::valor_o(x, "sesion", false);
    c["gen"] = x;
    c["tamano"] = comun::valor_o(cfg, "tamano", "capital");
    c["riesgo"] = comun::numero(comun::valor_o(cfg, "riesgo_pct", 1.0), "riesgo_pct") / 100.0;
    Json cartera = comun::valor_o(cfg, "cartera", nullptr);
    c["cartera"] = comun::verdad(cartera) ? cartera : Json(nullptr);
    return c;
}

std::string fecha_utc(std::int64_t t_ns) {
    using namespace std::chrono;
    // Floors instead of truncating, so one nanosecond before 1970 falls on 1969-12-31.
    const sys_days dia = floor<days>(sys_time<nanoseconds>(nanoseconds(t_ns)));
    const year_month_day f(dia);
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                  static_cast<unsigned>(f.day()));
    return texto;
}

Json curva(std::span<const OpMedida> ops, std::size_t n) {
    Json puntos = Json::array();
    const std::size_t total = ops.size();
    if (total == 0 || n == 0) return puntos;
    std::vector<double> q(total);
    double equidad = 1.0;
    // Running growth after each trade: nets of 0.1 and -0.1 give 1.1, then 0.99, shown as -1 %.
    for (std::size_t i = 0; i < total; ++i) q[i] = equidad *= 1.0 + ops[i].neto;
    const std::size_t m = std::min(total, n);
    // Five trades in three points give a step of 2 and indexes 0, 2 and 4.
    const double paso = m > 1 ? static_cast<double>(total - 1) / static_cast<double>(m - 1) : 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        // The last index is set directly because the rounded product could fall just short of it.
        std::size_t j = k + 1 == m ? total - 1 : static_cast<std::size_t>(static_cast<double>(k) * paso);
        if (m == 1) j = 0;
        puntos.push_back(Json::array({fecha_utc(ops[j].salida_ns), comun::redondear((q[j] - 1.0) * 100.0, 2)}));
    }
    return puntos;
}

}  // namespace generador

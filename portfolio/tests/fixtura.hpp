#pragma once
// A stand-in laboratory that returns fixed trades, a loader over a table of such strategies,
// and a temporary data folder with the generator's files bound to it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generator/banco/archivos_gen.hpp"
#include "generator/lab/labgen.hpp"
#include "portfolio/cargador.hpp"
#include "portfolio/cartera.hpp"
#include "testing/carpeta.hpp"

namespace prueba_cartera {

using cartera::Json;

constexpr std::int64_t NS_DIA = 86'400'000'000'000;
constexpr std::int64_t NS_HORA = 3'600'000'000'000;

// The time of `fecha` at `horas` after midnight UTC.
inline std::int64_t ns(const std::string& fecha, double horas = 0) {
    return cartera::dia_de_fecha(fecha) * NS_DIA + static_cast<std::int64_t>(horas * NS_HORA);
}

class LabFijo : public generador::LabGen {
public:
    explicit LabFijo(std::vector<motor::Operacion> ops) : LabGen(motor::Mercados{}), ops_(std::move(ops)) {}
    std::vector<motor::Operacion> correr(const Json&, const std::vector<motor::Clave>&, std::int64_t, std::int64_t,
                                         double = 1.0, bool = false) override {
        ++corridas;
        return ops_;
    }
    int corridas = 0;

private:
    std::vector<motor::Operacion> ops_;
};

inline motor::Operacion op(std::int64_t salida, double neto) {
    motor::Operacion o;
    o.entrada = salida - NS_HORA;
    o.salida = salida;
    o.neto = neto;
    return o;
}

inline Json genoma(int n = 14) {
    return Json::parse(R"({"fam": "rsi", "p": [)" + std::to_string(n) +
                       R"(], "filtros": [], "salida": "barras", "stop": 2.0, "tp": 3.0, "barras": 10})");
}

struct Estrategia {
    std::shared_ptr<LabFijo> lab;
    Json x = genoma();
    cartera::Tiempos t;
};

// A data folder and a loader over `tabla`; unknown ids stop as the real loader does.
struct Entorno {
    prueba::CarpetaTemporal carpeta{"cartera"};
    std::map<std::string, Estrategia> tabla;
    std::map<std::string, int> cargas;
    Entorno() {
        generador::reiniciar_archivos();
        cartera::fijar_cargador([this](const std::string& id) {
            ++cargas[id];
            auto it = tabla.find(id);
            if (it == tabla.end()) throw cartera::Parada("No encuentro " + id);
            cartera::Cargada c;
            c.b = {{"id", id}};
            c.lab = it->second.lab;
            c.cfg = Json::parse(R"({"clase": "forex", "sim": "EURUSD", "tf": "1h", "lado": 1})");
            c.x = it->second.x;
            c.t = it->second.t;
            return c;
        });
    }
    ~Entorno() { cartera::fijar_cargador(nullptr); }
    // Strategy `id` with trades `ops` over [desde, hasta), the blind part from `corte`.
    LabFijo& poner(const std::string& id, std::vector<motor::Operacion> ops, const std::string& desde = "2020-01-06",
                   const std::string& corte = "2020-06-01", const std::string& hasta = "2020-09-02") {
        auto& e = tabla[id];
        e.lab = std::make_shared<LabFijo>(std::move(ops));
        e.t = {ns(desde), ns(corte), ns(hasta), ns(hasta) + 100 * NS_DIA};
        return *e.lab;
    }
};

}  // namespace prueba_cartera

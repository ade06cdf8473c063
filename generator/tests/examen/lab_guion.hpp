#pragma once
// A laboratory whose runs follow a script: the test says which net results a run of a given
// strategy dict, span and cost multiplier gives, so the examinations' rules can be checked
// without candles.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "generator/lab/labgen.hpp"

namespace prueba {

struct Corrida {
    comun::Json c;
    std::int64_t ta, tb;
    double mult;
};

class LabGuion : public generador::LabGen {
   public:
    using Guion = std::function<std::vector<double>(const Corrida&)>;
    explicit LabGuion(Guion guion) : LabGen(motor::Mercados{}), guion_(std::move(guion)) {}

    std::vector<motor::Operacion> correr(const comun::Json& c, const std::vector<motor::Clave>&,
                                         std::int64_t ta, std::int64_t tb, double mult = 1.0,
                                         bool = false) override {
        corridas.push_back({c, ta, tb, mult});
        std::vector<motor::Operacion> ops;
        std::int64_t t = ta;
        for (double neto : guion_(corridas.back())) {
            motor::Operacion o;
            o.entrada = t++;
            o.salida = t;
            o.neto = neto;
            o.lado = 1;
            ops.push_back(o);
        }
        return ops;
    }

    std::vector<Corrida> corridas;

   private:
    Guion guion_;
};

// n trades of net `neto` each.
inline std::vector<double> iguales(std::size_t n, double neto) {
    return std::vector<double>(n, neto);
}

}  // namespace prueba

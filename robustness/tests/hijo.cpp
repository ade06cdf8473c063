// Prints what a fresh process's first optimisations give, so a test can run it twice and
// compare: the module's generator must start from the same place in every process.
#include <iostream>

#include "common/json.hpp"
#include "common/numeros.hpp"
#include "robustness/optimizador.hpp"
#include "robustness/tests/fixtura.hpp"

int main() {
    using namespace fixtura_robustez;
    const Json x = genoma("rsi", Json::array({14, 30, 70}));
    const robustez::Evaluador ev = [](const Json& y) { return medidas(40, suma(y)); };
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        const robustez::Optimo o = robustez::optimizar(ev, x, {40, false, 30}, robustez::rng());
        std::cout << comun::escribir_json(o.x) << " " << comun::repr(o.nota) << " " << o.evaluadas << "\n";
    }
    std::cout << comun::escribir_json(robustez::mutar(x).value_or(Json())) << "\n";
    return 0;
}

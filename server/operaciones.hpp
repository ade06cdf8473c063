#pragma once
// The trades of one strategy of the bank or the archives over its selection and blind
// segments, kept in a small memory so repeated looks at one strategy do not run it again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "challenge/diario.hpp"

namespace servidor {

// Trades in entry order over [ta, tr): selection [ta, corte), blind [corte, tr).
struct OpsEstrategia {
    std::vector<fondeo::Operacion> ops;
    std::int64_t ta = 0, corte = 0, tr = 0;
};

inline constexpr std::size_t OPS_EN_MEMORIA = 13;

// The held value, else the strategy from the bank (the first entry with that id) or the
// archives, prepared and run under generador::CERROJO(). comun::ErrorClave naming `ident` when
// it is nowhere. A held value stays until pushed out, whatever happens to the bank meanwhile.
std::shared_ptr<const OpsEstrategia> ops_de(const std::string& ident);
// Holds a value as a run would (tests and benchmarks of the funding views).
void guardar_ops(const std::string& ident, OpsEstrategia valor);
// Ids held, oldest first.
std::vector<std::string> ops_guardadas();
// Forgets every held value (tests).
void olvidar_ops();

// The UTC date "YYYY-MM-DD" of an instant in ns; before 1970 for negative ones.
std::string pd_fecha(std::int64_t t_ns);

}  // namespace servidor

#include "server/http.hpp"

namespace servidor {

// The funding views: every account's verdict for one strategy, one account in detail, and the
// rule lists.
Respuesta ruta_fondeo(const Peticion& p);
Respuesta ruta_fondeo_detalle(const Peticion& p);
Respuesta ruta_fondeo_reglas(const Peticion&);

}  // namespace servidor

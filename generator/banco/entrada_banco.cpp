/*
 * Builds the JSON record that stands for one strategy in the bank, from its genome, the run
 * configuration and the results of its selection and blind segments. Small helpers format the id,
 * the key and the time, and entrada_banco puts them together with the rules, statistics and curve.
 * In the generation loop the id and time set here are provisional: both are overwritten just
 * before the entry is offered to the bank.
 */
#include "generator/banco/entrada_banco.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

#include "common/plataforma.hpp"
#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/genoma/reglas.hpp"

namespace generador {

namespace {

constexpr const char* GRUPO_SIN_FILA = "Patrones de velas";

// Strings go in bare, because their JSON form would put quotes inside the bank key; other values
// use their JSON text.
std::string como_texto(const Json& v) { return v.is_string() ? v.get<std::string>() : comun::escribir_json(v); }

}  // namespace

std::string id_banco(std::int64_t numero) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "G%05lld", static_cast<long long>(numero));
    return texto;
}

std::string clave_banco(const Json& sim, const Json& tf, const Json& lado, const std::string& clave_genoma) {
    return como_texto(sim) + "|" + como_texto(tf) + "|" + como_texto(lado) + "|" + clave_genoma;
}

std::string hora_local(std::chrono::system_clock::time_point t) {
    return comun::hora_local_texto(std::chrono::system_clock::to_time_t(t), "%d/%m/%Y %H:%M");
}

Json entrada_banco(const DatosEntrada& d) {
    if (!d.cfg || !d.genoma) throw comun::ErrorValor("entrada del banco sin configuración o sin genoma");
    const Json& cfg = *d.cfg;
    const Json& x = *d.genoma;
    const Json& sim = comun::en(cfg, "sim");
    const Json& tf = comun::en(cfg, "tf");
    const Json& lado = comun::en(cfg, "lado");
    const Json& fam = comun::en(x, "fam");
    // Stays null when "fam" is not a string or has no catalogue row; "grupo" then falls back to
    // GRUPO_SIN_FILA.
    const Senal* fila = fam.is_string() ? senal(fam.get<std::string>()) : nullptr;
    Json ranking = comun::valor_o(cfg, "ranking", nullptr);

    // Selection trades first, blind trades after them, so one curve covers both segments.
    std::vector<OpMedida> todas(d.seleccion.begin(), d.seleccion.end());
    todas.insert(todas.end(), d.ciego.begin(), d.ciego.end());

    Json e = Json::object();
    e["id"] = id_banco(d.numero);
    e["clave"] = clave_banco(sim, tf, lado, clave(x));
    Json cartera = comun::valor_o(cfg, "cartera", nullptr);
    e["cartera"] = comun::verdad(cartera) ? cartera : Json(nullptr);
    e["hora"] = hora_local(d.hora);
    e["mercado"] = sim;
    e["clase"] = comun::en(cfg, "clase");
    e["tf"] = tf;
    e["lado"] = lado;
    e["gen"] = x;
    e["tamano"] = comun::valor_o(cfg, "tamano", "capital");
    e["riesgo_pct"] = comun::valor_o(cfg, "riesgo_pct", 1.0);
    e["grupo"] = fila ? std::string(fila->grupo) : std::string(GRUPO_SIN_FILA);
    e["reglas"] = reglas(x, static_cast<int>(comun::entero(lado, "lado")));
    e["eleccion"] = registro(d.eleccion);
    e["ciegas"] = registro(d.ciegas);
    e["nota"] = comun::redondear(d.nota, 3);
    e["ranking"] = comun::verdad(ranking) ? ranking : Json("nota");
    e["generacion"] = d.generacion;
    e["curva"] = curva(todas);
    e["corte"] = fecha_utc(d.corte_ns);
    // Both keys exist from the start, as null; se_queda in migracion.cpp reads them to decide
    // whether an entry stays.
    e["examen"] = nullptr;
    e["reserva"] = nullptr;
    return e;
}

}  // namespace generador

/*
 * Runs the generator once for a workflow and returns the ids the bank gained meanwhile. `generar`
 * waits out a generator already running, writes the merged configuration, starts the task and
 * polls it until it ends. A stop or the time limit only places the stop marker; the loop goes on
 * until the generator has gone. New ids come from comparing the bank before and after, so the
 * first listing has to precede the launch.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "common/archivos.hpp"
#include "common/numeros.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/config.hpp"
#include "workflows/flujo.hpp"
#include "workflows/interno.hpp"
#include "workflows/textos.hpp"

namespace flujo {

namespace fs = std::filesystem;

namespace {

// A workflow number that may be missing or null (read as 0).
const Json& valor_de(const Json& f, const char* clave) {
    // One shared null, so that a missing key can also be returned by reference.
    static const Json nulo;
    auto it = f.find(clave);
    return it == f.end() ? nulo : *it;
}

// The generator defaults, the workflow's values for the keys they share, and `generaciones`
// as a whole number.
Json configuracion(const Json& f) {
    Json config = generador::CONFIG_INICIAL();
    const Json& propia = valor_de(f, "config");
    if (propia.is_object()) {
        for (const auto& [k, v] : propia.items()) {
            // Keys the defaults lack are dropped. A `generaciones` in here does not last: the
            // workflow's top-level value, or 0, overwrites it below.
            if (config.contains(k)) config[k] = v;
        }
    }
    const Json& gen = valor_de(f, "generaciones");
    config["generaciones"] = gen.is_null() ? 0 : comun::entero(gen, "generaciones");
    return config;
}

std::set<std::string> ids_de(const Json& tabla) {
    std::set<std::string> ids;
    for (const auto& [id, entrada] : tabla.items()) ids.insert(id);
    return ids;
}

std::string sin_diario(std::string sim) {
    // Each search starts from the front again, so a pair formed by an erasure goes too: "YY--"
    // becomes "Y-", then empty.
    for (auto p = sim.find("Y-"); p != std::string::npos; p = sim.find("Y-")) sim.erase(p, 2);
    return sim;
}

}  // namespace

std::vector<std::string> generar(const std::string& nombre, const Json& f, Json& e, Json* lanzado) {
    Tareas& t = tareas();
    Reloj& r = reloj();
    if (t.viva("generar")) {
        apuntar(nombre, e, std::string(textos::OCUPADO));
        while (t.viva("generar") && !parado(nombre)) r.dormir(ESPERA_OCUPADO);
        if (parado(nombre)) return {};
    }

    // Both numbers are read before anything is written or started, so a bad one leaves no
    // generator running.
    const Json& minutos = valor_de(f, "minutos");
    double lim = minutos.is_null() ? 0.0 : comun::numero(minutos, "minutos") * 60.0;
    Json config = configuracion(f);
    // Listed after the wait above, so what another run's generator added is not counted as new.
    std::set<std::string> antes = ids_de(todas());
    generador::escribir(generador::CONFIG(), config);
    fs::path parar = generador::PARAR();
    // A marker left from an earlier stop would end the new generator too.
    if (fs::exists(parar)) fs::remove(parar);
    t.lanzar_ligada("generar", "generador", {});
    // Handed over before the polling, which may throw: the caller's closing steps use this record
    // to recognise and stop their own generator.
    if (lanzado) *lanzado = t.ficha("generar").value_or(Json());

    double t0 = r.ahora();

    std::string linea = std::string(textos::GENERANDO) + sin_diario(texto_valor(config["sim"])) + " " +
                        texto_valor(config["tf"]) + " ";
    if (lim != 0) {
        linea += std::string(textos::DURANTE) + texto_valor(minutos) + std::string(textos::MIN);
    } else {
        linea += texto_valor(config["generaciones"]) + std::string(textos::GENERACIONES);
    }
    linea += std::string(textos::RANKING) + texto_valor(config.value("ranking", Json("nota")));
    apuntar(nombre, e, linea);

    r.dormir(ESPERA_PRIMERA);
    while (t.viva("generar")) {
        double pasados = r.ahora() - t0;
        // Written again at each poll until the generator ends. With 60 minutes `lim` is 3600 s,
        // counted from just after the launch; 0 sets no time limit.
        if (parado(nombre) || (lim != 0 && pasados >= lim)) comun::escribir_atomico(parar, "");
        Json estado_gen = generador::leer(generador::ESTADO(), Json::object());
        Json generacion = estado_gen.is_object() ? estado_gen.value("generacion", Json(0)) : Json(0);
        e["paso"] = std::string(textos::PASO_GENERANDO) + comun::texto_entero(comun::truncar(pasados / 60.0)) +
                    std::string(textos::PASO_GENERACION) + texto_valor(generacion);
        guardar_estado(nombre, e);
        r.dormir(ESPERA_SONDEO);
    }

    std::vector<std::string> nuevas;
    for (const auto& id : ids_de(todas())) {
        if (!antes.count(id)) nuevas.push_back(id);
    }
    apuntar(nombre, e,
            std::string(textos::GENERACION_TERMINADA) + std::to_string(nuevas.size()) +
                std::string(textos::NUEVAS_EN_BANCO));
    return nuevas;
}

}  // namespace flujo

/*
 * Waits in polls until the candidates have an exam verdict and, if approved, a stress record, then
 * returns those that pass in the order given. The waiting loop only decides how long to look; the
 * returned list comes from a second reading of the stored results. The state record is changed and
 * saved on each pass, so its step text follows the count still pending.
 */
#include <string>
#include <unordered_set>

#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "workflows/flujo.hpp"
#include "workflows/textos.hpp"

namespace flujo {

namespace {

std::string juntar(const std::vector<std::string>& ids) {
    std::string r;
    for (const auto& id : ids) r += (r.empty() ? "" : ", ") + id;
    return r;
}

bool aprobado(const Json& res) {
    const Json examen = comun::valor_o(res, "examen", nullptr);
    return comun::verdad(comun::valor_o(examen, "aprobado", nullptr));
}

}  // namespace

std::vector<std::string> examenes(const std::string& nombre, const Json& f, Json& e,
                                  const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    Tareas& t = tareas();
    Reloj& r = reloj();
    if (!t.viva("examinador")) {
        t.lanzar("examinador", "generador", {"examinador"});
        apuntar(nombre, e, std::string(textos::EXAMINADOR_ARRANCADO));
    }

    const double t0 = r.ahora();
    // 8 hours make 28800 seconds, about 960 passes at 30 seconds each. Running out of time, like
    // the stop marker, ends the wait without an error, and the verdicts already in still count.
    const double limite = ESPERA_EXAMEN_H * 3600.0;
    std::vector<std::string> pendientes = ids;
    while (!pendientes.empty() && !parado(nombre) && r.ahora() - t0 < limite) {
        auto banco = ids_banco();
        const std::unordered_set<std::string> en_banco(banco->begin(), banco->end());
        std::vector<std::string> siguen;
        for (const auto& id : pendientes) {
            const Json res = resultados(id);
            // Any non-empty exam record is a verdict, the examiner's error form included.
            if (comun::verdad(comun::valor_o(res, "examen", nullptr))) {
                // A refusal settles the candidate at once, while an approval stays pending until a
                // stress record exists too, even when `exigir_estres` is off. The bank is not
                // consulted for an examined candidate.
                if (!aprobado(res) || comun::verdad(comun::valor_o(res, "estres", nullptr))) continue;
            } else if (!en_banco.count(id)) {
                apuntar(nombre, e, id + std::string(textos::SALIO_DEL_BANCO));
                continue;
            }
            siguen.push_back(id);
        }
        pendientes = std::move(siguen);
        e["paso"] = std::string(textos::PASO_EXAMEN) + std::to_string(pendientes.size()) + std::string(textos::DE) +
                    std::to_string(ids.size());
        guardar_estado(nombre, e);
        if (!pendientes.empty()) r.dormir(ESPERA_EXAMEN);
    }
    if (!pendientes.empty())
        apuntar(nombre, e, std::string(textos::SIN_VEREDICTO) + juntar(pendientes) + std::string(textos::QUEDAN));

    // Read again: a verdict that came after the last pass still counts.
    std::vector<std::string> aprob;
    // Goes over `ids`, not over what the loop left, so a candidate dropped for leaving the bank is
    // also looked up again.
    for (const auto& id : ids)
        if (aprobado(resultados(id))) aprob.push_back(id);
    std::string linea = std::string(textos::EXAMEN) + comun::repr(motor::LISTON_BUSQUEDA) +
                        std::string(textos::APRUEBAN) + std::to_string(aprob.size()) + std::string(textos::DE) +
                        std::to_string(ids.size());
    if (!aprob.empty()) linea += " (" + juntar(aprob) + ")";
    apuntar(nombre, e, linea);

    if (!comun::verdad(comun::valor_o(f, "exigir_estres", nullptr))) return aprob;
    std::vector<std::string> ok;
    for (const auto& id : aprob) {
        const Json estres = comun::valor_o(resultados(id), "estres", Json::object());
        // A missing verdict is null, which differs from the text, so an approved candidate without
        // a finished stress record is left out here.
        if (comun::valor_o(estres, "veredicto", nullptr) == std::string(textos::PASAR_A_DEMO)) ok.push_back(id);
    }
    apuntar(nombre, e,
            std::string(textos::ESTRES_PASAN) + std::to_string(ok.size()) + std::string(textos::DE) +
                std::to_string(aprob.size()));
    return ok;
}

}  // namespace flujo

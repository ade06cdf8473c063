/*
 * Puts approved strategies through the robustness study, one at a time, and returns the ids whose
 * verdict is the one the chosen mode asks for. The study runs as a separate task whose output
 * becomes the report, while the verdict is read afterwards from the stored results. A stop marker
 * ends the loop between studies and keeps the finalists found so far.
 */
#include <string>

#include "common/archivos_propios.hpp"
#include "workflows/flujo.hpp"
#include "workflows/interno.hpp"
#include "workflows/textos.hpp"

namespace flujo {

namespace fs = std::filesystem;

namespace {

// Null, false, 0 and empty text all mean the quick study; skipping it takes the text "no".
std::string modo_de(const Json& f) {
    const Json m = comun::valor_o(f, "robustez", nullptr);
    if (!comun::verdad(m)) return "rapida";
    return comun::forma_texto(m);
}

}  // namespace

std::vector<std::string> robustez(const std::string& nombre, const Json& f, Json& e,
                                  const std::vector<std::string>& ids) {
    const std::string modo = modo_de(f);
    // With "no" the ids go through as finalists without being studied.
    if (modo == "no" || ids.empty()) return ids;
    const bool rapido = modo == "rapida";
    // Each kind of study has its own results key and passing verdict; a mode other than "rapida"
    // is handled as the full one.
    const char* resumen = rapido ? "pro_rapida" : "pro";
    const std::string finalista = rapido ? "ORIENTATIVA" : "ROBUSTA";
    const std::string prefijo = std::string(textos::ROBUSTEZ) + modo + std::string(textos::DE);
    Tareas& t = tareas();
    Reloj& r = reloj();

    std::vector<std::string> finales;
    for (std::size_t n = 1; n <= ids.size(); ++n) {
        const std::string& id = ids[n - 1];
        if (parado(nombre)) return finales;
        // The id names a file and a task argument: anything else is left out.
        if (!id_valido(id)) {
            apuntar(nombre, e, prefijo + id + ": " + std::string(textos::SIN_VEREDICTO_ROBUSTEZ));
            continue;
        }
        while (t.viva("robustez") && !parado(nombre)) {
            e["paso"] = std::string(textos::PASO_ROBUSTEZ_ESPERA);
            guardar_estado(nombre, e);
            r.dormir(ESPERA_ROBUSTEZ);
        }
        // The wait above also ends on the stop marker, possibly with the other study still
        // running.
        if (parado(nombre)) return finales;

        e["paso"] = "robustez " + modo + " · " + id + " (" + std::to_string(n) + std::string(textos::DE) +
                    std::to_string(ids.size()) + ")";
        guardar_estado(nombre, e);
        std::vector<Json> args{id};
        if (rapido) args.emplace_back("rapido");
        {
            // Made anew and put in place once the study runs: a link planted at the report's name
            // is replaced, and a start that fails leaves the earlier report.
            comun::ArchivoNuevo informe(INFORMES() / (id + (rapido ? "_rapida" : "") + ".txt"));
            t.lanzar_y_esperar("robustez", "robustez", args, informe.descriptor(), [&] { informe.colocar(); });
        }

        const Json sumario = comun::valor_o(resultados(id), resumen, Json::object());
        const Json veredicto = comun::valor_o(sumario, "veredicto", nullptr);
        // A missing entry, summary or verdict ends up as null here, so it is logged as no verdict
        // and the id is not kept.
        const bool hay = comun::verdad(veredicto);
        apuntar(nombre, e,
                prefijo + id + ": " + (hay ? comun::forma_texto(veredicto) : std::string(textos::SIN_VEREDICTO_ROBUSTEZ)));
        if (hay && veredicto == finalista) finales.push_back(id);
    }
    return finales;
}

}  // namespace flujo

/*
 * Turns the test records of one strategy into a list of parts, each with points, a maximum and a
 * reason, and derives the score from that list. A part is added when its test has left a record,
 * so the mark is the share of points won among the maximums in play and an undone test does not
 * lower it. The part with the lowest share may give the reason shown. A failed reserve or a losing
 * blind segment turns the colour red whatever the mark says.
 */
#include "generator/examen/confianza.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/numeros.hpp"
#include "generator/banco/almacen.hpp"

namespace generador {

namespace {

// What one test adds to the score. maximo must be above 0, because the search for the worst part
// divides by it.
struct Parte {
    const char* etiqueta;
    double puntos;
    int maximo;
    const char* motivo;
};

// The value of `clave`, or `defecto` when missing or null.
Json o_defecto(const Json& objeto, const char* clave, Json defecto) {
    Json v = comun::valor_o(objeto, clave, nullptr);
    return v.is_null() ? defecto : v;
}
double numero_o(const Json& objeto, const char* clave, double defecto) {
    const Json v = comun::valor_o(objeto, clave, nullptr);
    return v.is_null() ? defecto : comun::numero(v, clave);
}

// A record or an empty object in its place.
Json o_vacio(const Json& v) { return comun::verdad(v) ? v : Json::object(); }

// The record of one test: x's own when present and not empty, else the results file's.
Json registro(const Json& x, const Json& res, const char* clave) {
    // An empty record in x counts as absent here, so it does not hide a filled one in the results
    // file.
    const Json propio = comun::valor_o(x, clave, nullptr);
    return comun::verdad(propio) ? propio : comun::valor_o(res, clave, nullptr);
}

// The verdict of a stress or robustness record, when it has one that is not empty.
std::optional<Json> veredicto(const Json& r) {
    Json v = comun::valor_o(r, "veredicto", nullptr);
    if (!comun::verdad(v)) return std::nullopt;
    return v;
}

// With anual 12 blind against 20 in selection, r is 0.6: a pf of 1.3 gives 18 of the 30 points, a
// pf of 1.1 only 6. r stops at 1, so a blind segment that beats the selection earns nothing extra.
// A missing anual reads as -1 and takes the losing path.
Parte parte_ciegas(const Json& ciegas, const Json& eleccion) {
    const double anual = numero_o(ciegas, "anual", -1);
    if (anual <= 0) return Parte{"a ciegas", 0, 30, textos::PIERDE_A_CIEGAS};
    // A selection that made nothing or lost divides by 1.
    const double r = std::min(anual / std::max(numero_o(eleccion, "anual", 1), 1.0), 1.0);
    const double puntos = numero_o(ciegas, "pf", 0) >= 1.2 ? r * 30 : r * 10;
    return Parte{"a ciegas", puntos, 30, r < 0.5 ? textos::GANA_MUCHO_MENOS : textos::GANA_MENOS};
}

}  // namespace

Json confianza(const Json& x, const Json& res_dado) {
    Json res = res_dado;
    if (res.is_null()) {
        const std::string& id = comun::texto(comun::en(x, "id"), "id");
        res = o_vacio(comun::valor_o(leer(RESULTADOS(), Json::object()), id, nullptr));
    }
    const Json eleccion = o_vacio(comun::valor_o(x, "eleccion", nullptr));
    const Json ciegas = o_vacio(comun::valor_o(x, "ciegas", nullptr));
    // Kept as JSON besides the number compared below, because the reason prints the count as the
    // record holds it.
    const Json ops = o_defecto(ciegas, "ops", 0);
    const bool pocas = comun::numero(ops, "ops") < 30;

    const Json examen = registro(x, res, "examen");
    const Json estres = registro(x, res, "estres");
    const Json pro = registro(x, res, "pro");
    const Json reserva = registro(x, res, "reserva");
    const Json rapida = comun::valor_o(res, "pro_rapida", nullptr);
    const bool con_examen = comun::verdad(examen), con_reserva = comun::verdad(reserva);
    // A reserve record without "aprobada", or with it null, counts as failed.
    const bool reserva_fallida = con_reserva && !comun::verdad(comun::valor_o(reserva, "aprobada", nullptr));
    const std::optional<Json> v_estres = veredicto(estres), v_pro = veredicto(pro), v_rapida = veredicto(rapida);

    std::vector<Parte> partes;
    // The blind part has to go in first: ciegas_a_cero below reads it as partes.front(). With
    // under 30 trades it is left out rather than scored 0.
    if (!pocas) partes.push_back(parte_ciegas(ciegas, eleccion));
    if (con_examen)
        partes.push_back({"examen", comun::verdad(comun::valor_o(examen, "aprobado", nullptr)) ? 20.0 : 0.0, 20,
                          textos::SUSPENDE_EXAMEN});
    // A verdict other than the two named ones still earns 4 of 10.
    if (v_estres)
        partes.push_back({"estrés", *v_estres == "Pasar a demo" ? 10.0 : *v_estres == "Descartar" ? 0.0 : 4.0, 10,
                          textos::ESTRES_NO_PASA});
    // The full study takes the place of the quick one.
    if (v_pro)
        partes.push_back({"robustez", *v_pro == "ROBUSTA" ? 25.0 : *v_pro == "DUDOSA" ? 12.0 : 0.0, 25,
                          textos::NO_ROBUSTA});
    else if (v_rapida)
        partes.push_back({"robustez (rápida)", *v_rapida == "ORIENTATIVA" ? 15.0 : 0.0, 25, textos::RAPIDA_FALLA});
    if (con_reserva) partes.push_back({"reserva", reserva_fallida ? 0.0 : 15.0, 15, textos::FALLA_RESERVA});

    // Blind 18 of 30 and exam 20 of 20 give 100 * 38 / 50 = 76. With no parts m stays 0 and the
    // mark is null, which also avoids dividing by zero.
    int m = 0;
    double n = 0;
    for (const auto& p : partes) {
        m += p.maximo;
        n += p.puntos;
    }
    std::optional<std::int64_t> nota;
    if (m != 0) nota = comun::redondear_entero(100 * n / m);
    // A failed reserve caps the mark at 35, below the 40 that amber needs.
    if (nota && reserva_fallida) nota = std::min<std::int64_t>(*nota, 35);

    std::vector<std::string> faltan;
    if (pocas) faltan.emplace_back(textos::FALTA_CIEGAS);
    if (!con_examen) faltan.emplace_back(textos::FALTA_EXAMEN);
    // Either study satisfies robustness. A missing stress test is not listed, so it does not make
    // the score provisional.
    if (!v_pro && !v_rapida) faltan.emplace_back(textos::FALTA_ROBUSTEZ);
    if (!con_reserva) faltan.emplace_back(textos::FALTA_RESERVA);

    const char* color = textos::GRIS;
    // The colour stays grey until the tests done add up to 55 points of maximum: blind and exam
    // alone reach 50, adding the reserve makes 65.
    if (m >= 55 && nota) color = *nota >= 70 ? textos::VERDE : *nota >= 40 ? textos::AMBAR : textos::ROJO;
    const bool ciegas_a_cero = !partes.empty() && !pocas && partes.front().puntos == 0;
    if (ciegas_a_cero || reserva_fallida) color = textos::ROJO;

    std::string motivo;
    const Parte* peor = nullptr;
    // The strict comparison keeps the earlier part on a tie, so the order of insertion decides.
    for (const auto& p : partes)
        if (!peor || p.puntos / p.maximo < peor->puntos / peor->maximo) peor = &p;
    // A quick study that passes has 15 of 25, exactly 0.6, and so gives no reason; a doubtful full
    // one has 12 of 25, 0.48, and can.
    if (peor && peor->puntos / peor->maximo < 0.6) {
        motivo = peor->motivo;
    } else if (pocas) {
        motivo = std::string(textos::SOLO) + comun::escribir_json(ops) + textos::POCAS_CIEGAS;
    } else if (!faltan.empty()) {
        motivo = textos::FALTAN_PRUEBAS;
        for (std::size_t i = 0; i < faltan.size(); ++i) motivo += (i ? ", " : "") + faltan[i];
    } else {
        motivo = textos::SUPERA_TODO;
    }

    Json r = Json::object();
    r["nota"] = nota ? Json(*nota) : Json(nullptr);
    r["color"] = color;
    r["motivo"] = motivo;
    r["provisional"] = !faltan.empty();
    r["faltan"] = faltan;
    return r;
}

}  // namespace generador

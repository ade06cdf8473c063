/*
 * Edits the generator's status record in memory; writing it to disk is left to the caller. A run
 * calls iniciar_estado first, then cerrar_generacion after each generation, and ends with
 * terminar_estado or fallar_estado. Near misses offered in between compete for the single slot
 * "cerca", where the smallest distance wins.
 */
#include "generator/banco/estado_gen.hpp"

#include <numeric>

#include "common/numeros.hpp"
#include "generator/banco/admision.hpp"

namespace generador {

namespace {

// Appends to a copy of the list and drops the oldest values beyond HISTORIA_ESTADO: with 500
// stored, a new one makes 501 and the first is erased. A missing or non-array value starts a fresh
// list.
void anexar_historia(Json& est, const char* clave, Json valor) {
    Json lista = est.contains(clave) && est[clave].is_array() ? est[clave] : Json::array();
    lista.push_back(std::move(valor));
    if (lista.size() > HISTORIA_ESTADO) lista.erase(lista.begin(), lista.begin() + (lista.size() - HISTORIA_ESTADO));
    est[clave] = std::move(lista);
}

}  // namespace

// Resets the keys of a run and leaves the others alone. "siguiente" must survive, because
// siguiente_numero reads it to avoid reusing an id.
void iniciar_estado(Json& est, const Json& cfg, double inicio_s, const std::string& hora) {
    if (!est.is_object()) est = Json::object();
    est["en_marcha"] = true;
    est["config"] = cfg;
    est["generacion"] = 0;
    est["evaluadas"] = 0;
    est["inicio"] = inicio_s;
    est["mejor"] = Json::array();
    est["media"] = Json::array();
    est["reinicios"] = 0;
    est["error"] = nullptr;
    est["cerca"] = nullptr;
    est["hora"] = hora;
}

namespace {

// Keeps the shortfall `falta` of statistics `m` (RegistroTipado or RegistroJson) when it is
// the closest so far.
template <class M>
void anotar(Json& est, const M& m, const Falta& falta) {
    // No failed filter means the strategy passes, so it is not a near miss.
    if (falta.fallos.empty()) return;
    const double distancia = comun::redondear(falta.distancia, 4);
    // Written as a negated "less than" so that a NaN distance is rejected too.
    if (!(falta.distancia < distancia_cerca(est))) return;
    Json nueva = Json::object();
    nueva["distancia"] = distancia;
    for (const char* clave : {"anual", "pf", "caida", "ops"}) nueva[clave] = m.campo(clave);
    nueva["fallos"] = fallos_json(falta);
    est["cerca"] = std::move(nueva);
}

}  // namespace

double distancia_cerca(const Json& est) {
    const auto it = est.find("cerca");
    // iniciar_estado stores null here, so the first offer of a run competes against 1e9.
    if (it == est.end() || !it->is_object() || it->empty()) return 1e9;
    return comun::numero(comun::en(*it, "distancia"), "distancia");
}

void anotar_cerca(Json& est, const Estadisticas& m, const Criterios& cfg) {
    const RegistroTipado r(m);
    if (r.estricto("ops") < OPS_CERCA) return;
    anotar(est, r, falta_para_filtros(m, cfg));
}

void anotar_cerca(Json& est, const Json& m, const Json& cfg) {
    const RegistroJson r(m);
    // The record check comes first, so "ops" is not read from something that is no statistics
    // record.
    if (!r.es_registro() || r.estricto("ops") < OPS_CERCA) return;
    anotar(est, r, falta_para_filtros(m, cfg));
}

void cerrar_generacion(Json& est, const CierreGeneracion& c) {
    est["generacion"] = c.generacion;
    anexar_historia(est, "mejor", Json(comun::redondear(c.mejor, 3)));
    // With no valid score the mean is stored as 0, which avoids dividing by zero and keeps "media"
    // growing in step with "mejor". Scores 1.0 and 2.0 would add 1.5.
    if (c.validas.empty()) {
        anexar_historia(est, "media", Json(0));
    } else {
        const double suma = std::accumulate(c.validas.begin(), c.validas.end(), 0.0);
        anexar_historia(est, "media", Json(comun::redondear(suma / static_cast<double>(c.validas.size()), 3)));
    }
    est["hora"] = c.hora;
    est["en_banco"] = c.en_banco;
    est["siguiente"] = c.siguiente;
    est["record"] = comun::redondear(c.record, 3);
}

void terminar_estado(Json& est, double fin_s, const std::string& hora) {
    est["en_marcha"] = false;
    est["fin"] = fin_s;
    est["hora"] = hora;
}

void fallar_estado(Json& est, const std::string& error, double fin_s, const std::string& hora) {
    // A record that is not an object is replaced, so the failure can be stored under its keys.
    if (!est.is_object()) est = Json::object();
    est["en_marcha"] = false;
    est["error"] = error;
    est["fin"] = fin_s;
    est["hora"] = hora;
}

}  // namespace generador

/*
 * Replays a strategy's daily results against a list of funding accounts and builds one JSON
 * verdict per account. evaluar turns the trades into a daily series, groups the accounts by
 * signature and runs one batch replay over the groups. It then gives each account its own cost,
 * picks its size with mejor_tamano and sorts the verdicts. The price is not part of the signature,
 * so accounts can share a replay and still differ in cost.
 */
#include "challenge/veredictos.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "challenge/errores.hpp"
#include "challenge/lote.hpp"
#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "common/numeros.hpp"

namespace fondeo {

namespace {

using Clave = std::tuple<double, double, double>;

// Ranking key of one size, compared left to right with larger better, so the days and the distance
// from 1.0 are negated. At equal pass rates, medians of 4 and 6 days give -4 and -6, and 4 wins.
Clave clave_tamano(const Estadistica& e) {
    // No pass at all (null) or a median of 0 days must not look faster than a real median.
    const double dias = e.dias_mediana && *e.dias_mediana != 0 ? static_cast<double>(*e.dias_mediana) : 9999.0;
    return {e.aprueba, -dias, -std::fabs(e.multiplicador - 1.0)};
}

std::string texto_opcional(const std::optional<double>& x) { return x ? comun::repr(*x) : "None"; }

// The key under which the accounts of one signature are replayed together.
std::string clave_firma(const Firma& f) {
    // One phase is written "(x,)", two "(x, y)" and none "()".
    std::string fases = "(";
    for (std::size_t i = 0; i < f.fases.size(); ++i) fases += (i ? ", " : "") + comun::repr(f.fases[i]);
    fases += f.fases.size() == 1 ? ",)" : ")";
    return fases + "|" + texto_opcional(f.perdida_diaria) + "|" + comun::repr(f.perdida_max) + "|" +
           f.arrastre.value_or("None") + "|" + texto_opcional(f.bloqueo) + "|" + texto_opcional(f.consistencia) +
           "|" + texto_opcional(f.dias_min);
}

// A missing or null price counts as 0, which makes the cost per passed account 0 too.
double precio_de(const Json& r) {
    Json p = comun::valor_o(r, "precio", Json());
    return p.is_null() ? 0.0 : comun::numero(p, "precio");
}

}  // namespace

std::optional<std::int64_t> coste_por_aprobada(double precio, double aprueba) {
    // Caught before the division below; otherwise, a price of 100 with 25 % passing gives 100 ×
    // 100 / 25 = 400.
    if (aprueba == 0) return std::nullopt;
    return comun::redondear_entero(precio * 100.0 / aprueba);
}

std::size_t mejor_tamano(std::span<const Estadistica> candidatos) {
    std::size_t mejor = 0;
    // Only a strictly larger key takes the lead, which keeps the earlier of two equals. An empty
    // span would still return 0, so evaluar checks for candidates first.
    for (std::size_t i = 1; i < candidatos.size(); ++i)
        if (clave_tamano(candidatos[i]) > clave_tamano(candidatos[mejor])) mejor = i;
    return mejor;
}

void ordenar_veredictos(Json& veredictos) {
    auto orden = [](const Json& v) {
        Json a = comun::valor_o(v, "aprueba", Json());
        const double x = a.is_number() ? a.get<double>() : 0.0;
        // Keys sort ascending: pass rates 80, 0, missing and 60 become -80, 1, 1 and -60, giving
        // the order 80, 60, 0, missing.
        return x != 0 ? -x : 1.0;
    };
    std::vector<Json> items(veredictos.begin(), veredictos.end());
    std::stable_sort(items.begin(), items.end(), [&](const Json& a, const Json& b) { return orden(a) < orden(b); });
    veredictos = Json::array();
    for (auto& v : items) veredictos.push_back(std::move(v));
}

Json evaluar(std::span<const Operacion> ops, std::int64_t desde_ns, std::int64_t hasta_ns, const Json& lista,
             bool circular) {
    auto serie = diario(ops, desde_ns, hasta_ns);
    if (!serie) return Json::array();
    // Keeps the shared list alive for as long as `l` points into it.
    std::shared_ptr<const Json> actual;
    const Json* l = &lista;
    if (lista.is_null() || (lista.is_array() && lista.empty())) {
        actual = reglas_compartidas();
        l = actual.get();
    } else if (!lista.is_array()) {
        throw ErrorFondeo("la lista de cuentas no es una lista");
    }

    // One replay per signature: the first account of each stands for all of them.
    std::map<Firma, std::size_t> indice;
    std::vector<Regla> representantes;
    std::vector<std::size_t> grupo;
    grupo.reserve(l->size());
    for (const auto& r : *l) {
        // Checked for every record, even one whose signature is already known, because the second
        // loop reads these fields directly.
        comun::en(r, "id");
        comun::en(r, "nombre");
        comun::en(r, "capital");
        Firma f = firma(r);
        // The index offered is the position the next push_back fills, so the two must stay in
        // step. Signatures A, B, A give grupo 0, 1, 0.
        auto [it, nueva] = indice.try_emplace(f, representantes.size());
        if (nueva) {
            Regla g = leer_regla(r);
            // The signature text replaces the account's own id, and the results are looked up by
            // it below.
            g.id = clave_firma(f);
            representantes.push_back(std::move(g));
        }
        grupo.push_back(it->second);
    }
    const ResultadoLote lote = examen_lote(serie->valores, representantes, MULTIPLICADORES, circular);

    Json salida = Json::array();
    std::vector<Estadistica> candidatos;
    for (std::size_t k = 0; k < l->size(); ++k) {
        const Json& r = (*l)[k];
        const std::string& clave = representantes[grupo[k]].id;
        const double precio = precio_de(r);
        candidatos.clear();
        for (double m : MULTIPLICADORES) {
            const auto& e = lote.at({clave, m});
            if (!e) continue;
            // Copied because accounts of one signature read the same entry but each sets its own
            // cost.
            Estadistica c = *e;
            c.coste_por_aprobada = coste_por_aprobada(precio, c.aprueba);
            candidatos.push_back(c);
        }
        Json v = Json::object();
        v["id"] = r["id"];
        v["nombre"] = r["nombre"];
        v["empresa"] = comun::valor_o(r, "empresa", Json());
        v["programa"] = comun::valor_o(r, "programa", Json());
        v["cuenta"] = comun::valor_o(r, "cuenta", Json());
        if (candidatos.empty()) {
            v["sin_datos"] = true;
            salida.push_back(std::move(v));
            continue;
        }
        v["moneda"] = comun::valor_o(r, "moneda", "USD");
        v["capital"] = r["capital"];
        v["precio"] = comun::valor_o(r, "precio", Json());
        // Held in a variable because items() refers to the object while the loop runs.
        const Json elegida = a_json(candidatos[mejor_tamano(candidatos)]);
        for (const auto& [campo, valor] : elegida.items()) v[campo] = valor;
        Json curva = Json::array();
        for (const auto& c : candidatos) curva.push_back(Json::array({c.multiplicador, c.aprueba}));
        v["curva"] = std::move(curva);
        salida.push_back(std::move(v));
    }
    ordenar_veredictos(salida);
    return salida;
}

}  // namespace fondeo

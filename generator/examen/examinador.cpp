#include "generator/examen/examinador.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "common/formato.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/entrada_banco.hpp"

namespace generador {

namespace {

// What the entries hold, read as the examiner reads them: a value is absent when it is
// missing, null, false or empty.
Json campo(const Json& e, const char* clave) { return comun::valor_o(e, clave, nullptr); }

// A number that may be absent (missing or null count as `defecto`); any other kind fails.
double numero_o(const Json& v, const char* que, double defecto) {
    return v.is_null() ? defecto : comun::numero(v, que);
}

bool aprobada_sin_estres(const Json& e) {
    const Json examen = campo(e, "examen");
    return examen.is_object() && comun::valor_o(examen, "aprobado", nullptr) == true &&
           !comun::verdad(campo(e, "estres"));
}

bool es_candidata(const Json& e) {
    if (comun::verdad(campo(e, "examen"))) return false;
    const Json ciegas = campo(e, "ciegas");
    const Json anual = comun::verdad(ciegas) ? comun::valor_o(ciegas, "anual", nullptr) : Json(nullptr);
    return numero_o(anual, "anual", 0.0) > 0;
}

const std::string& id_de(const Json& e) { return comun::texto(comun::en(e, "id"), "id"); }

// The candidates of `banco`, best mark first, equal marks in bank order.
std::vector<const Json*> en_orden(const Json& banco) {
    std::vector<std::pair<double, const Json*>> lista;
    for (const Json& e : banco)
        if (es_candidata(e)) {
            const double nota = numero_o(campo(e, "nota"), "nota", 0.0);
            // A mark that is no number at all goes last, so the order stays an order.
            lista.emplace_back(std::isnan(nota) ? -HUGE_VAL : nota, &e);
        }
    std::stable_sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Json*> orden;
    for (const auto& [nota, e] : lista) orden.push_back(e);
    return orden;
}

class Examinador {
public:
    explicit Examinador(const EntornoExaminador& entorno) : entorno_(entorno) {}

    void decir(const std::string& linea) const {
        if (entorno_.decir)
            entorno_.decir(linea);
        else
            decir_salida(linea);
    }
    std::chrono::system_clock::time_point ahora() const { return ahora_de(entorno_.ahora); }
    std::string hora() const { return hora_linea(ahora()); }

    // The exam step of candidate `b`: the exam, then what follows an exam that was stored.
    void examinar(const Json& b) const {
        const std::string id = id_de(b);
        try {
            if (entorno_.examen)
                entorno_.examen(id);
            else
                examen(id, entorno_.ahora);
        } catch (const ErrorEstrategiaAusente& e) {
            if (e.ident() == id) return;  // it left the bank since the cycle read it
            fallo_del_examen(id, std::current_exception());
            return;
        } catch (...) {
            fallo_del_examen(id, std::current_exception());
            return;
        }
        // The exam record is stored now: a later failure is said but never replaces it.
        try {
            const Json registro = examen_guardado(id);
            const bool aprobado = comun::valor_o(registro, "aprobado", nullptr) == true;
            decir(comun::formato(textos::LINEA_EXAMEN, hora().c_str(), id.c_str(),
                                 comun::forma_texto(campo(b, "mercado")).c_str(),
                                 comun::forma_texto(campo(b, "tf")).c_str(),
                                 aprobado ? textos::EXAMEN_APROBADO : textos::EXAMEN_SUSPENDE,
                                 comun::forma_texto(comun::valor_o(registro, "p", nullptr)).c_str()));
            if (aprobado) postexamen(id, entorno_.ahora, entorno_.decir);
            archivar_probadas();
        } catch (...) {
            decir_fallo(id, std::current_exception());
        }
    }

private:
    void decir_fallo(const std::string& id, std::exception_ptr e) const {
        decir(comun::formato(textos::LINEA_ERROR_EXAMEN, hora().c_str(), id.c_str(), comun::texto_fallo(e).c_str()));
    }

    // The exam failed: said, and its error record stored in both files so it is not tried
    // again. An entry gone from the bank by now gets nothing; a failure to store ends the task.
    void fallo_del_examen(const std::string& id, std::exception_ptr e) const {
        decir_fallo(id, e);
        try {
            guardar_en_ambos(id, "examen", registro_error_examen(hora_local(ahora()), comun::texto_fallo(e)));
        } catch (const ErrorEstrategiaAusente&) {
        }
    }

    // The exam record as the bank now shows it; {} when the entry or its record is gone.
    static Json examen_guardado(const std::string& id) {
        const Json banco = leer_banco();
        for (const Json& e : banco) {
            if (!e.is_object() || campo(e, "id") != id) continue;
            const Json registro = campo(e, "examen");
            return comun::verdad(registro) ? registro : Json::object();
        }
        return Json::object();
    }

    const EntornoExaminador& entorno_;
};

}  // namespace

Json registro_error_examen(const std::string& hora, const std::string& fallo) {
    Json r = Json::object();
    r["hora"] = hora;
    r["criterios"] = Json::array({Json::array({textos::EXAMEN_NO_HECHO, false})});
    r["aprobado"] = false;
    r["p"] = nullptr;
    r["error"] = comun::cortar_utf8(fallo, CORTE_FALLO);
    return r;
}

std::vector<std::string> candidatas(const Json& banco) {
    std::vector<std::string> ids;
    for (const Json* e : en_orden(banco)) ids.push_back(id_de(*e));
    return ids;
}

double ciclo_examinador(const EntornoExaminador& entorno) {
    const Examinador ex(entorno);
    const Json banco = leer_banco();
    for (const Json& e : banco)
        if (aprobada_sin_estres(e)) postexamen(id_de(e), entorno.ahora, entorno.decir);
    const std::vector<const Json*> orden = en_orden(banco);
    if (orden.empty()) return PAUSA_OCIOSA;
    ex.examinar(*orden.front());
    return PAUSA_EXAMEN;
}

void examinador(const EntornoExaminador& entorno) {
    const Examinador ex(entorno);
    ex.decir(comun::formato(textos::EXAMINADOR_EN_MARCHA, ex.hora().c_str()));
    for (;;) {
        const double pausa = ciclo_examinador(entorno);
        if (entorno.esperar)
            entorno.esperar(pausa);
        else
            std::this_thread::sleep_for(std::chrono::duration<double>(pausa));
    }
}

}  // namespace generador

/*
 * Judges a bank strategy on its blind segment and stores the outcome. `examen` copies the entry,
 * prepares it, passes it to `correr_examen` for the laboratory runs, lets `registro_examen` turn
 * the figures into pass or fail criteria, and hands the record to `guardar_en_ambos`. The store's
 * locks are taken after the runs, so the bank may change meanwhile and is read again before
 * writing.
 */
#include "generator/examen/examen.hpp"

#include <mutex>
#include <utility>

#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "engine/constantes.hpp"
#include "engine/medir.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace {

double medida(const Json& m, const char* clave) { return comun::numero(comun::en(m, clave), clave); }

}  // namespace

ErrorEstrategiaAusente::ErrorEstrategiaAusente(const std::string& ident)
    : Error(comun::formato(textos::ESTRATEGIA_AUSENTE, ident.c_str())), ident_(ident) {}

std::chrono::system_clock::time_point ahora_de(const Ahora& ahora) {
    // An empty `ahora` falls back to the system clock.
    return ahora ? ahora() : std::chrono::system_clock::now();
}

Json& entrada_de(Json& banco, const std::string& ident) {
    // Entries that are not objects or have no text id are passed over. The reference returned
    // points into `banco`, so it must not outlive it.
    for (Json& e : banco) {
        if (!e.is_object()) continue;
        auto id = e.find("id");
        if (id != e.end() && id->is_string() && id->get_ref<const std::string&>() == ident) return e;
    }
    throw ErrorEstrategiaAusente(ident);
}

void guardar_en_ambos(const std::string& ident, const std::string& k, const Json& registro) {
    // Lock order of the whole module: CERROJO_R, the bank's file lock, the results file's lock.
    std::lock_guard cerrojo(CERROJO_R());
    auto candado = tareas::candado(BANCO());
    Json banco = leer_banco_para_reescribir();
    // The lookup precedes both writes, so a missing id throws while the files are still unchanged.
    entrada_de(banco, ident)[k] = registro;
    guardar_resultado_bajo_cerrojo(ident, k, registro);
    // Until here the new record sits in the bank's memory copy alone; if storing the result
    // throws, the bank file keeps its old content.
    escribir(BANCO(), banco);
}

CorridasExamen correr_examen(const Preparada& p, double lado) {
    LabGen& lab = *p.lab;
    const std::int64_t ta = p.seg.t0, corte = p.seg.corte, tr = p.seg.tr;
    CorridasExamen r;
    const auto ciegas = lab.correr(p.c, p.mb, corte, tr);
    r.ciegas = motor::netos(ciegas);
    r.dobles = motor::netos(lab.correr(p.c, p.mb, corte, tr, 2.0));
    r.anos = static_cast<double>(tr - corte) / motor::ANO;
    if (lado >= 0) r.mercado = lab.comprar_y_mantener(p.c, p.mb, corte, tr);
    // Without blind trades `p` keeps its 1.0 and `fallos` is not empty, so the chance and robust
    // criteria both fail in the record.
    if (ciegas.empty()) {
        r.robusto = Json{{"fallos", Json::array({"sin operaciones"})}};
        return r;
    }
    // The costly steps, only with blind trades to judge.
    r.p = lab.azar(p.c, p.mb, ciegas, corte, tr, motor::LISTON_BUSQUEDA);
    std::vector<motor::Operacion> todas = lab.correr(p.c, p.mb, ta, corte);
    // Selection trades go first and blind ones after, following the order of the segments.
    todas.insert(todas.end(), ciegas.begin(), ciegas.end());
    r.robusto = lab.robusto(p.c, p.mb, todas, ta, corte, tr);
    return r;
}

Json registro_examen(const CorridasExamen& r, std::string_view tf, const std::string& hora) {
    // The thresholds read the measures as stored, with 2 decimals.
    const Json ciegas = motor::medir(r.ciegas, r.anos).json();
    const Json doble = motor::medir(r.dobles, r.anos).json();
    const motor::Tramos partes = motor::tramos(r.ciegas);
    const double anual = medida(ciegas, "anual");
    const auto& t = textos::CRITERIOS;

    // Limits differ at the edge: a profit factor of 1.396 is stored as 1.4 and passes, while a
    // drawdown of exactly -25 fails.
    std::vector<std::pair<std::string, bool>> criterios = {
        {t[0], medida(ciegas, "ops") >= 30},
        {t[1], anual >= 10},
        {t[2], medida(ciegas, "pf") >= 1.4},
        {t[3], medida(ciegas, "caida") > -25},
        {t[4], medida(doble, "anual") > 0},
        {t[5], partes.positivos >= 3},
        {t[6], partes.ultimo > 0},
    };
    // A strategy with no buy-and-hold figure, such as a short one, passes this criterion.
    if (!motor::es_minutos(tf)) criterios.emplace_back(t[7], !r.mercado || anual > *r.mercado);
    criterios.emplace_back(std::string(t[8]) + comun::repr(motor::LISTON_BUSQUEDA) + ")", r.p < motor::LISTON_BUSQUEDA);
    criterios.emplace_back(t[9], !comun::verdad(comun::en(r.robusto, "fallos")));

    Json lista = Json::array();
    bool aprobado = true;
    for (auto& [texto, pasa] : criterios) {
        lista.push_back(Json::array({std::move(texto), pasa}));
        aprobado = aprobado && pasa;
    }
    Json robusto = Json::object();
    for (auto it = r.robusto.begin(); it != r.robusto.end(); ++it)
        if (it.key() != "por_ano") robusto[it.key()] = it.value();

    Json registro = Json::object();
    registro["hora"] = hora;
    registro["criterios"] = std::move(lista);
    registro["aprobado"] = aprobado;
    registro["p"] = r.p;
    registro["mercado"] = r.mercado ? Json(*r.mercado) : Json(nullptr);
    registro["robusto"] = std::move(robusto);
    // The result without trades has no `por_ano`, so the record then holds null.
    registro["por_ano"] = comun::valor_o(r.robusto, "por_ano", nullptr);
    return registro;
}

void examen(const std::string& ident, const Ahora& ahora) {
    // A damaged bank or results file stops the exam before its runs: the store would refuse it.
    Json banco = leer_banco_para_reescribir();
    // A copy, so the runs work on the entry as it was read here; if the strategy leaves the bank
    // during them, the store throws and the record is dropped.
    const Json b = entrada_de(banco, ident);
    const Preparada p = preparar(b);
    const double lado = comun::numero(comun::en(b, "lado"), "lado");
    const std::string tf = comun::texto(comun::en(b, "tf"), "tf");
    const CorridasExamen r = correr_examen(p, lado);
    const Json registro = registro_examen(r, tf, hora_local(ahora_de(ahora)));
    guardar_en_ambos(ident, "examen", registro);
}

}  // namespace generador

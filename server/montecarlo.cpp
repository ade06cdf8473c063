// The Monte Carlo chart route: a chart costs seconds, so each id's chart, or its failure, is
// answered from a small memory for ten minutes.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "common/fallos.hpp"
#include "robustness/estudio.hpp"
#include "server/directo.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

// One stored answer. The body is shared and constant, so a request still sending it keeps it alive
// after it is replaced or pushed out.
struct Guardado {
    double t = 0;
    std::uint64_t orden = 0;  // order of storing: the oldest store leaves first
    std::shared_ptr<const std::string> cuerpo;
};

struct Memoria {
    std::mutex m;
    std::map<std::string, Guardado> ids;
    std::uint64_t siguiente = 0;
};

Memoria& MEMORIA() {
    static Memoria m;
    return m;
}

// The stored body while its age is at most MC_VIGENCIA_S, else null. An expired entry is not
// erased here: it keeps its place until the same id is stored again or it is pushed out.
std::shared_ptr<const std::string> vigente(const std::string& ident, double ahora) {
    auto& mem = MEMORIA();
    std::lock_guard l(mem.m);
    auto it = mem.ids.find(ident);
    if (it == mem.ids.end() || ahora - it->second.t > MC_VIGENCIA_S) return nullptr;
    return it->second.cuerpo;
}

void guardar(const std::string& ident, double t, std::shared_ptr<const std::string> cuerpo) {
    auto& mem = MEMORIA();
    std::lock_guard l(mem.m);
    // Only a new id can push another out; storing a held id again replaces it and gives it the
    // newest order number.
    if (!mem.ids.contains(ident) && mem.ids.size() >= MC_MAX) {
        auto viejo = std::min_element(mem.ids.begin(), mem.ids.end(),
                                      [](const auto& a, const auto& b) { return a.second.orden < b.second.orden; });
        mem.ids.erase(viejo);
    }
    mem.ids[ident] = {t, mem.siguiente++, std::move(cuerpo)};
}

// "G" and one or more digits, after upper-casing.
bool id_valido(const std::string& ident) {
    return ident.size() > 1 && ident[0] == 'G' &&
           std::all_of(ident.begin() + 1, ident.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// The limit of 200 covers the fixed prefix too, so a long reason loses its end.
Json fallo(const std::string& texto) {
    Json r = Json::object();
    r["ok"] = false;
    r["texto"] = comun::cortar_utf8(std::string(textos::NO_CALCULADO) + texto, 200);
    return r;
}

std::string en_texto(const Json& j) { return comun::escribir_json(j, comun::EstiloJson::respuesta()); }

}  // namespace

Respuesta ruta_montecarlo(const Peticion& p) {
    std::string ident = p.param("id");
    // Upper-casing comes before the check and the lookup, so "g12" and "G12" share one entry. The
    // unsigned char matters: toupper is undefined for negative values.
    std::transform(ident.begin(), ident.end(), ident.begin(), [](unsigned char c) { return std::toupper(c); });
    if (!id_valido(ident)) {
        Json r = Json::object();
        r["ok"] = false;
        r["texto"] = textos::ID_NO_VALIDO;
        return {400, textos::TIPO_JSON, comun::escribir_json(r)};
    }
    auto& entorno = DIRECTO();
    double t = entorno.reloj();
    if (auto cuerpo = vigente(ident, t)) return {200, textos::TIPO_JSON, *cuerpo};

    std::string cuerpo;
    // The memory's lock is not held during the calculation, so other ids are answered meanwhile. A
    // chart's age counts from before its calculation, a failure's from when it was caught.
    // Failures are stored too and go out with status 200 and "ok" false.
    try {
        cuerpo = en_texto(entorno.montecarlo(ident));
    } catch (const robustez::Parada& parada) {
        t = entorno.reloj();
        cuerpo = en_texto(fallo("Parada: " + parada.texto()));
    } catch (...) {
        t = entorno.reloj();
        cuerpo = en_texto(fallo(comun::texto_fallo(std::current_exception())));
    }
    auto guardado = std::make_shared<const std::string>(std::move(cuerpo));
    guardar(ident, t, guardado);
    return {200, textos::TIPO_JSON, *guardado};
}

std::size_t mc_guardados() {
    auto& mem = MEMORIA();
    std::lock_guard l(mem.m);
    return mem.ids.size();
}

void olvidar_mc() {
    auto& mem = MEMORIA();
    std::lock_guard l(mem.m);
    mem.ids.clear();
    // Restarting the count is sound only because no entry is left to compare with.
    mem.siguiente = 0;
}

}  // namespace servidor

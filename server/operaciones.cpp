// The trade memory of the funding views.
#include "server/operaciones.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "common/errores.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/preparar.hpp"
#include "server/estado.hpp"

namespace servidor {

namespace {

using Guardado = std::pair<std::string, std::shared_ptr<const OpsEstrategia>>;

struct Memoria {
    std::mutex m;
    std::deque<Guardado> orden;
};

Memoria& MEMORIA() {
    static Memoria m;
    return m;
}

std::shared_ptr<const OpsEstrategia> buscar(const std::string& ident) {
    auto& mem = MEMORIA();
    std::lock_guard l(mem.m);
    for (const auto& [id, v] : mem.orden)
        if (id == ident) return v;
    return nullptr;
}

void guardar(const std::string& ident, std::shared_ptr<const OpsEstrategia> v) {
    auto& mem = MEMORIA();
    std::lock_guard l(mem.m);
    // Two requests may have run the same strategy: the later store wins, in the first's place.
    for (auto& [id, viejo] : mem.orden)
        if (id == ident) {
            viejo = std::move(v);
            return;
        }
    if (mem.orden.size() >= OPS_EN_MEMORIA) mem.orden.pop_front();
    mem.orden.emplace_back(ident, std::move(v));
}

comun::Json entrada_de(const std::string& ident) {
    const auto banco = banco_leido();
    for (const auto& e : *banco)
        if (e.is_object() && e.contains("id") && e["id"] == ident) return e;
    // The id quoted within the first 40 characters of a line; the last such line that parses wins.
    generador::BusquedaArchivo como;
    como.ventana = 40;
    como.mismo_id = false;
    como.ultima = true;
    como.saltar_danadas = true;
    if (auto e = generador::buscar_archivada(ident, como)) return std::move(*e);
    return comun::Json();
}

}  // namespace

std::shared_ptr<const OpsEstrategia> ops_de(const std::string& ident) {
    if (auto v = buscar(ident)) return v;
    const comun::Json b = entrada_de(ident);
    if (!comun::verdad(b)) throw comun::ErrorClave(ident);
    auto r = std::make_shared<OpsEstrategia>();
    {
        // Runs on one shared laboratory must not overlap: its caches are not thread-safe.
        std::lock_guard l(generador::CERROJO());
        const auto p = generador::preparar(b);
        r->ta = p.seg.t0;
        r->corte = p.seg.corte;
        r->tr = p.seg.tr;
        for (const auto& o : p.lab->correr(p.c, p.mb, r->ta, r->tr)) r->ops.push_back({o.entrada, o.salida, o.neto});
    }
    guardar(ident, r);
    return r;
}

void guardar_ops(const std::string& ident, OpsEstrategia valor) {
    guardar(ident, std::make_shared<const OpsEstrategia>(std::move(valor)));
}

std::vector<std::string> ops_guardadas() {
    auto& mem = MEMORIA();
    std::lock_guard l(mem.m);
    std::vector<std::string> ids;
    for (const auto& g : mem.orden) ids.push_back(g.first);
    return ids;
}

void olvidar_ops() {
    auto& mem = MEMORIA();
    std::lock_guard l(mem.m);
    mem.orden.clear();
}

std::string pd_fecha(std::int64_t t_ns) { return generador::fecha_utc(t_ns); }

}  // namespace servidor

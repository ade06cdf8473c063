// The market list: every class scanned into MERCADOS, then the laboratory cache emptied.
#include <array>
#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "common/fallos.hpp"

#include "engine/mercados.hpp"
#include "generator/lab/preparar.hpp"
#include "server/servidor.hpp"

namespace servidor {

namespace {

struct Clase {
    const char* codigo;
    const char* nombre;
};
constexpr std::array<Clase, 6> CLASES{{{"accion", "Acciones"},
                                       {"indice", "Índices"},
                                       {"etf", "ETF"},
                                       {"cripto", "Criptos"},
                                       {"materia", "Materias primas"},
                                       {"forex", "Divisas"}}};
constexpr std::array<const char*, 8> TFS{"1m", "5m", "10m", "15m", "30m", "1h", "4h", "1d"};
constexpr std::size_t FILAS_VOLUMEN = 3000;

// The stored list. Scans run on detached threads, which a process that ends normally does not
// wait for: it is never destroyed, so no scan meets it half torn down.
struct ListaGuardada {
    std::mutex m;
    std::shared_ptr<const Json> lista;
    std::uint64_t numero = 0;  // number of the scan whose list is stored
};
ListaGuardada& guardada() {
    static auto* g = new ListaGuardada;
    return *g;
}
std::atomic<std::uint64_t> iniciadas{0};

bool volumen_fiable(const motor::Velas& v) {
    if (!v.tiene_volumen || v.volume.empty()) return false;
    const auto n = std::min(FILAS_VOLUMEN, v.volume.size());
    std::size_t con = 0;
    for (auto i = v.volume.size() - n; i < v.volume.size(); ++i) con += v.volume[i] > 0;  // NaN counts as 0
    return 2 * con > n;
}

std::string nombre_catalogo(const Json& catalogo, const std::string& clase, const std::string& sim) {
    auto lista = catalogo.find(clase);
    if (lista == catalogo.end() || !lista->is_array()) return {};
    std::string buscado = sim;
    for (auto p = buscado.find("Y-"); p != std::string::npos; p = buscado.find("Y-", p)) buscado.erase(p, 2);
    for (const auto& item : *lista) {
        auto s = item.find("sim");
        if (s != item.end() && s->is_string() && *s == buscado) {
            auto n = item.find("nombre");
            return n != item.end() && n->is_string() ? n->get<std::string>() : std::string();
        }
    }
    return {};
}

}  // namespace

Json lista_mercados(const Json& catalogo) {
    Json lista = Json::array();
    for (const auto& clase : CLASES) {
        // The class goes to the scan as an argument: the engine-wide class is set only by the
        // laboratory builder, under its own lock.
        auto ms = motor::mercados(clase.codigo);
        std::vector<const motor::Mercados::Entrada*> orden;
        for (const auto& e : ms) orden.push_back(&e);
        std::sort(orden.begin(), orden.end(),
                  [](auto* a, auto* b) { return a->first.simbolo < b->first.simbolo; });
        for (const auto* e : orden) {
            Json tfs = Json::array();
            for (const auto* tf : TFS)
                if (motor::usable(e->first, tf, ms)) tfs.push_back(tf);
            if (tfs.empty()) continue;
            auto minutos = motor::MIN_de(e->first);
            const auto& tabla = minutos ? minutos->velas : e->second;
            Json entrada = Json::object();
            entrada["clase"] = clase.codigo;
            entrada["nombre_clase"] = clase.nombre;
            entrada["sim"] = e->first.simbolo;
            entrada["nombre"] = nombre_catalogo(catalogo, clase.codigo, e->first.simbolo);
            entrada["tfs"] = std::move(tfs);
            entrada["volumen"] = tabla && volumen_fiable(*tabla);
            lista.push_back(std::move(entrada));
        }
    }
    return lista;
}

std::shared_ptr<const Json> MERCADOS() {
    auto& g = guardada();
    std::lock_guard l(g.m);
    return g.lista;
}

void cargar_mercados() {
    // Scans run one at a time (the engine's minute data is replaced by each), and a scan that
    // started earlier never overwrites the list of one that started later.
    const auto numero = ++iniciadas;
    static std::mutex una_a_la_vez;
    std::lock_guard l(una_a_la_vez);
    auto lista = std::make_shared<const Json>(lista_mercados(VECINOS().catalogo()));
    generador::vaciar_labs();
    auto& g = guardada();
    std::lock_guard guarda(g.m);
    if (numero < g.numero) return;
    g.numero = numero;
    g.lista = std::move(lista);
}

void recargar_en_segundo_plano() { en_hilo("mercados", cargar_mercados); }

}  // namespace servidor

#include "generator/bucle/bucle.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/archivos.hpp"
#include "common/azar.hpp"
#include "common/errores.hpp"
#include "common/plataforma.hpp"
#include "engine/constantes.hpp"
#include "engine/mercados.hpp"
#include "generator/banco/admision.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/aptitud.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/bucle/estadisticas.hpp"
#include "generator/banco/estado_gen.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/lab/preparar.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace {

using Reloj = std::chrono::system_clock;

std::string como_texto(const Json& v) {
    return v.is_string() ? v.get<std::string>() : comun::escribir_json(v, comun::EstiloJson{});
}

std::string ahora_hora() { return hora_local(Reloj::now()); }

// A JSON seed of any kind as the state of the run's generator; null draws an unpredictable one.
comun::Azar azar_de(const Json& semilla) {
    if (semilla.is_null()) return comun::Azar();
    if (semilla.is_number_integer()) return comun::Azar(static_cast<std::uint64_t>(semilla.get<std::int64_t>()));
    if (semilla.is_number_unsigned()) return comun::Azar(semilla.get<std::uint64_t>());
    return comun::Azar(std::hash<std::string>{}(comun::escribir_json(semilla, comun::EstiloJson{})));
}

struct Evaluada {
    double nota = NOTA_FALLIDA;
    std::optional<Json> m;  // nothing for a failed evaluation
};

// The evaluation cache: genome key -> (score, statistics), cut by insertion order.
class Cache {
public:
    const Evaluada* buscar(const std::string& k) const {
        auto it = mapa_.find(k);
        return it == mapa_.end() ? nullptr : &it->second;
    }
    const Evaluada& poner(const std::string& k, Evaluada e) {
        orden_.push_back(k);
        return mapa_.insert_or_assign(k, std::move(e)).first->second;
    }
    void acotar() {
        if (mapa_.size() <= CACHE_TOPE) return;
        while (orden_.size() > CACHE_QUEDA) {
            mapa_.erase(orden_.front());
            orden_.pop_front();
        }
    }

private:
    std::unordered_map<std::string, Evaluada> mapa_;
    std::deque<std::string> orden_;
};

struct Punto {
    double nota;
    const Json* x;
    const std::string* k;
};

void escribir_estado(const Json& est) { escribir(ESTADO(), est); }

}  // namespace

std::int64_t numero_id(const Json& id) {
    if (!id.is_string()) return -1;
    const std::string& s = id.get_ref<const std::string&>();
    if (s.size() < 2 || s.size() > 19) return -1;
    std::int64_t n = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

std::int64_t siguiente_numero(const Json& banco, const Json& est) {
    std::int64_t alto = 0;
    for (const Json& e : banco)
        if (e.is_object() && e.contains("id")) alto = std::max(alto, numero_id(e["id"]));
    for (const auto& id : archivadas().ids) alto = std::max(alto, numero_id(Json(id)));
    const Json resultados = leer(RESULTADOS(), Json::object());
    if (resultados.is_object())
        for (auto it = resultados.begin(); it != resultados.end(); ++it) alto = std::max(alto, numero_id(Json(it.key())));
    if (est.is_object() && est.contains("siguiente") && est["siguiente"].is_number())
        alto = std::max(alto, comun::entero(est["siguiente"], "siguiente"));
    return alto + 1;
}

Json generar(const AvisoGeneracion& aviso) {
    comun::retener_memoria_liberada();
    // Start-up: configuration, generator, laboratory, limit.
    Json cfg = con_defectos(leer(CONFIG(), Json::object()));
    if (!cfg.is_object()) cfg = CONFIG_INICIAL();
    comun::Azar g = azar_de(comun::valor_o(cfg, "semilla", nullptr));
    motor::fijar_CLASE(comun::texto(comun::en(cfg, "clase"), "clase"));
    std::shared_ptr<LabGen> lab = nuevo_lab();
    const std::string clase = comun::texto(cfg["clase"], "clase");
    const std::string sim = comun::texto(comun::en(cfg, "sim"), "sim");
    const std::string tf = comun::texto(comun::en(cfg, "tf"), "tf");
    const motor::Clave mercado{clase, sim};
    const std::int64_t G = comun::entero(comun::en(cfg, "generaciones"), "generaciones");
    const Json cartera = comun::valor_o(cfg, "cartera", nullptr);

    Json est = leer(ESTADO(), Json::object());
    if (!est.is_object()) est = Json::object();
    iniciar_estado(est, cfg, comun::reloj_pared(), ahora_hora());
    escribir_estado(est);

    try {
        // Members of the run.
        std::vector<motor::Clave> miembros;
        if (comun::verdad(cartera)) {
            miembros = lab->miembros(Json{{"clase", clase}, {"sim", sim}, {"tf", tf}, {"cartera", cartera}});
        } else if (lab->ms().contiene(mercado) && motor::usable(mercado, tf, lab->ms())) {
            miembros.push_back(mercado);
        }
        if (miembros.empty() || (comun::verdad(cartera) && miembros.size() < 2)) {
            est["en_marcha"] = false;
            est["error"] = como_texto(cfg["sim"]) + textos::SIN_DATOS + como_texto(cfg["tf"]);
            escribir_estado(est);
            return est;
        }
        bool vol = true;
        for (const auto& k : miembros) {
            auto D = lab->datos(k, tf);
            std::size_t con = 0;
            for (double v : D->v) con += v > 0;
            if (!(D->v.size() && static_cast<double>(con) / static_cast<double>(D->v.size()) > 0.5)) {
                vol = false;
                break;
            }
        }
        cfg["_vol"] = vol;
        est["config"] = cfg;

        // Segments from one random genome, drawn before the population.
        const Json c0 = dic(cfg, al_azar(cfg, g));
        const std::vector<motor::Clave> mb = lab->miembros(c0);
        const motor::Segmentos seg = lab->tiempos(c0, mb);
        const std::int64_t ta = seg.t0, corte = seg.corte, tr = seg.tr;

        // A damaged bank stops the run here: the loop would overwrite it with its own list.
        leer_para_reescribir(BANCO(), Json::array());
        Json banco = leer_banco();
        std::unordered_set<std::string> vistos;
        for (const Json& e : banco)
            if (e.contains("clave") && e["clave"].is_string()) vistos.insert(e["clave"].get<std::string>());
        for (const auto& k : archivadas().claves) vistos.insert(k);
        Cache cache;
        std::int64_t sig = siguiente_numero(banco, est);

        const std::int64_t poblacion = comun::entero(comun::en(cfg, "poblacion"), "poblacion");
        if (poblacion < 1) throw ErrorGenerador(textos::POBLACION_MALA);
        std::vector<Json> pobl;
        pobl.reserve(static_cast<std::size_t>(poblacion));
        for (std::int64_t i = 0; i < poblacion; ++i) pobl.push_back(al_azar(cfg, g));

        std::optional<comun::Huella> escrito;  // the bank file as this run last wrote it
        bool cambiado = false;                 // the bank in memory differs from that file
        std::int64_t gen = 0, evaluadas = 0;
        double record = NOTA_FALLIDA;
        int quieta = 0;
        const std::string sim_txt = como_texto(cfg["sim"]), tf_txt = como_texto(cfg["tf"]),
                          lado_txt = como_texto(comun::en(cfg, "lado"));

        while ((G == 0 || gen < G) && !parada_pedida()) {
            // 1. Scoring on the selection segment, once per distinct key.
            std::vector<std::string> claves;
            claves.reserve(pobl.size());
            std::vector<Punto> puntos;
            puntos.reserve(pobl.size());
            for (const Json& x : pobl) claves.push_back(clave(x));
            for (std::size_t i = 0; i < pobl.size(); ++i) {
                const Evaluada* e = cache.buscar(claves[i]);
                if (!e) {
                    Evaluada nueva;
                    try {
                        auto [m, ops] = medir_tramo(*lab, dic(cfg, pobl[i]), mb, ta, corte);
                        const auto medidas = medibles(ops);
                        nueva.nota = puntuar(m, medidas, ta, corte, cfg);
                        nueva.m = std::move(m);
                    } catch (const std::exception&) {
                        nueva = Evaluada{};
                    }
                    ++evaluadas;
                    e = &cache.poner(claves[i], std::move(nueva));
                }
                puntos.push_back({e->nota, &pobl[i], &claves[i]});
            }
            std::stable_sort(puntos.begin(), puntos.end(), [](const Punto& a, const Punto& b) { return a.nota > b.nota; });

            // 2. Closest near miss.
            for (const Punto& p : puntos) {
                const Evaluada* e = cache.buscar(*p.k);
                if (e && e->m) anotar_cerca(est, *e->m, cfg);
            }

            // 3. Blind run and admission, best first.
            for (const Punto& p : puntos) {
                const Evaluada* e = cache.buscar(*p.k);
                if (!e || !e->m || p.nota <= NOTA_FALLIDA) continue;
                const std::string cv = sim_txt + "|" + tf_txt + "|" + lado_txt + "|" + *p.k;
                if (vistos.count(cv) || vistos.count(*p.k)) continue;
                if (!pasa_filtros(*e->m, cfg)) continue;
                const Json c = dic(cfg, *p.x);
                auto [m2, ciegas] = medir_tramo(*lab, c, mb, corte, tr);
                const Json anual = comun::valor_o(m2, "anual", 0);
                if (m2.empty() || !(comun::numero(anual, "anual") > 0)) {
                    vistos.insert(cv);
                    continue;
                }
                const auto seleccion = lab->correr(c, mb, ta, corte);
                const auto sel = medibles(seleccion), cie = medibles(ciegas);
                DatosEntrada d;
                d.numero = sig;
                d.cfg = &cfg;
                d.genoma = p.x;
                d.eleccion = *e->m;
                d.ciegas = m2;
                d.nota = p.nota;
                d.generacion = gen + 1;
                d.seleccion = sel;
                d.ciego = cie;
                d.corte_ns = corte;
                d.hora = Reloj::now();
                const bool entro = al_banco(banco, entrada_banco(d));
                cambiado = true;  // an entry may also have left to make room
                vistos.insert(cv);
                if (entro) ++sig;
            }

            // 4. Record and status of the generation.
            std::vector<double> validas;
            for (const Punto& p : puntos)
                if (p.nota > -9) validas.push_back(p.nota);
            const double mejor = puntos.front().nota;
            if (mejor > record + MARGEN_RECORD) {
                record = mejor;
                quieta = 0;
            } else {
                ++quieta;
            }
            est["evaluadas"] = evaluadas;
            cerrar_generacion(est, {gen + 1, mejor, validas, ahora_hora(), static_cast<std::int64_t>(banco.size()),
                                    sig, record});
            cache.acotar();

            // 5. What other processes did, then the status and the bank, under the bank's lock.
            {
                auto candado = tareas::candado(BANCO());
                // While the bank file is the one this run last wrote, reading it back gives the
                // bank in memory: only the results file can bring something new, and a bank
                // that did not change need not be written again. The bank grows to hundreds of
                // entries, so this saves most of a generation's file work.
                const bool propio = escrito && escrito == comun::huella(BANCO());
                if (propio) {
                    const Json resultados = leer_resultados();
                    for (Json& e : banco) {
                        if (!e["id"].is_string()) continue;
                        auto it = resultados.find(e["id"].get<std::string>());
                        if (it == resultados.end() || !it->is_object()) continue;
                        for (const char* k : {"examen", "reserva"}) {
                            auto v = it->find(k);
                            if (v == it->end() || !comun::verdad(*v)) continue;
                            if (!e.contains(k) || e[k] != *v) cambiado = true;
                            e[k] = *v;
                        }
                    }
                } else {
                    const Json disco_lista = leer_banco();
                    std::unordered_map<std::string, const Json*> disco;
                    for (const Json& e : disco_lista)
                        if (e["id"].is_string()) disco.emplace(e["id"].get<std::string>(), &e);
                    for (Json& e : banco) {
                        auto it = e["id"].is_string() ? disco.find(e["id"].get<std::string>()) : disco.end();
                        if (it == disco.end()) continue;
                        for (const char* k : {"examen", "reserva"}) {
                            auto v = it->second->find(k);
                            if (v != it->second->end() && comun::verdad(*v)) e[k] = *v;
                        }
                    }
                }
                est["intentos_reserva"] = intentos_usados();
                const Archivadas arch = archivadas();
                Json queda = Json::array();
                for (Json& e : banco)
                    if (!(e["id"].is_string() && arch.ids.count(e["id"].get<std::string>()))) queda.push_back(std::move(e));
                if (queda.size() != banco.size()) cambiado = true;
                banco = std::move(queda);
                for (const auto& k : arch.claves) vistos.insert(k);
                escribir_estado(est);
                if (!propio)
                    escribir_banco(banco);
                else if (cambiado)
                    escribir(BANCO(), banco);
                escrito = comun::huella(BANCO());
                cambiado = false;
            }
            if (aviso) aviso(est);

            // 6. Breeding.
            const std::size_t n_elite = std::min(puntos.size(), std::max<std::size_t>(2, puntos.size() / 10));
            std::vector<Json> hijos;
            hijos.reserve(static_cast<std::size_t>(poblacion));
            for (std::size_t i = 0; i < n_elite; ++i) hijos.push_back(*puntos[i].x);
            double nuevos = NUEVOS;
            if (quieta >= ESTANCADA) {
                nuevos = NUEVOS_ESTANCADA;
                quieta = 0;
                est["reinicios"] = comun::entero(est["reinicios"], "reinicios") + 1;
            }
            auto torneo = [&]() -> const Json& {
                const auto idx = g.muestra_indices(puntos.size(), TORNEO);
                std::size_t mejor_i = idx[0];
                for (std::size_t j = 1; j < idx.size(); ++j)
                    if (puntos[idx[j]].nota > puntos[mejor_i].nota) mejor_i = idx[j];
                return *puntos[mejor_i].x;
            };
            while (static_cast<std::int64_t>(hijos.size()) < poblacion) {
                const double r = g.uniforme();
                if (r < nuevos) {
                    hijos.push_back(al_azar(cfg, g));
                } else if (r < nuevos + (1 - nuevos) * 0.5) {
                    hijos.push_back(mutar(torneo(), cfg, g));
                } else {
                    const Json& a = torneo();
                    const Json& b = torneo();
                    hijos.push_back(cruzar(a, b, g));
                }
            }
            pobl = std::move(hijos);
            ++gen;
        }

        terminar_estado(est, comun::reloj_pared(), ahora_hora());
        escribir_estado(est);
        quitar_parada();
        return est;
    } catch (const std::exception& e) {
        fallar_estado(est, e.what(), comun::reloj_pared(), ahora_hora());
        try {
            escribir_estado(est);
        } catch (...) {
            // The failure that ended the run is the one to report.
        }
        throw;
    }
}

}  // namespace generador

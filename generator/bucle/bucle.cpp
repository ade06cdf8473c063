#include "generator/bucle/bucle.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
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
#include "generator/banco/banco_corrida.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/banco/estado_gen.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/bucle/modulo.hpp"
#include "generator/bucle/puntuadores.hpp"
#include "generator/lab/preparar.hpp"
#include "generator/lab/simulacion.hpp"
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
    std::optional<Estadisticas> m;  // nothing for a failed evaluation
};

// The evaluation cache: genome key -> (score, statistics), cut by insertion order. Each key is
// held once, in its map node; the order points at it.
class Cache {
public:
    const Evaluada* buscar(const std::string& k) const {
        auto it = mapa_.find(k);
        return it == mapa_.end() ? nullptr : &it->second;
    }
    // For a key the cache lacks (a key held keeps its place and takes the new value).
    const Evaluada& poner(const std::string& k, Evaluada e) {
        auto [it, nueva] = mapa_.try_emplace(k);
        it->second = std::move(e);
        if (nueva) orden_.push_back(&it->first);
        return it->second;
    }
    void acotar() {
        if (mapa_.size() <= CACHE_TOPE) return;
        while (orden_.size() > CACHE_QUEDA) {
            mapa_.erase(mapa_.find(*orden_.front()));
            orden_.pop_front();
        }
    }

private:
    std::unordered_map<std::string, Evaluada> mapa_;
    std::deque<const std::string*> orden_;  // node keys stay put while their node lives
};

// One genome of the generation: its score and its place in the population.
struct Punto {
    double nota;
    std::size_t i;
};

// A generation's genomes, best first, with their identity keys.
struct Puntuacion {
    std::vector<std::string> claves;  // in population order
    std::vector<Punto> puntos;        // by score, best first; ties keep population order
};

// A population's keys and its genomes the evaluation cache lacks, with their scores once the
// workers are done.
struct Lote {
    std::vector<std::string> claves;  // in population order
    std::vector<std::size_t> nuevos;  // first place of each key the cache lacks
    std::vector<Evaluada> hechas;     // by place in `nuevos`
};

void escribir_estado(const Json& est) { escribir(ESTADO(), est); }

// Whether more than half of every member's bars have volume.
bool con_volumen(LabGen& lab, const std::vector<motor::Clave>& miembros, const std::string& tf) {
    for (const auto& k : miembros) {
        auto D = lab.datos(k, tf);
        std::size_t con = 0;
        for (double v : D->v) con += v > 0;
        if (!(D->v.size() && static_cast<double>(con) / static_cast<double>(D->v.size()) > 0.5)) return false;
    }
    return true;
}

// One run of the generation loop: its configuration, laboratory, bank, population and status.
class Corrida {
public:
    // Reads the configuration, seeds the generator, builds the laboratory and writes the
    // first status of the run.
    explicit Corrida(OpcionesCorrida opciones);

    // The markets the run trades; false (with the status error written) when there are none.
    bool con_mercados();
    // Segments, bank and first population.
    void preparar();
    bool sigue() const { return (G_ == 0 || gen_ < G_) && !parada_pedida(); }
    // One generation; `aviso` hears of it once its status and bank are written.
    void generacion(const AvisoGeneracion& aviso);
    void terminar();
    // The run cannot go on: the status says why, and the failure reaches the caller.
    void fallar(const char* error);
    // The status record as last written.
    const Json& estado() const { return est_; }

private:
    Lote lote() const;
    // Scores the lote's new genomes on the workers; the loop's thread runs `mientras` first.
    void puntuar_lote(Lote& l, const std::function<void()>& mientras);
    // The scores gathered in population order, as one thread would have stored them.
    Puntuacion reunir(Lote& l);
    // The key under which genome key k counts as offered in this run's market, frame and side.
    std::string clave_vista(const std::string& k) const { return sim_txt_ + "|" + tf_txt_ + "|" + lado_txt_ + "|" + k; }
    bool ira_a_ciegas(const Evaluada& e) const;
    void anotar_cercanas(const Puntuacion& p);
    void ciegas_y_admision(const Puntuacion& p);
    void cerrar(const Puntuacion& p);
    void sincronizar_banco();
    // Draws the next population; `reinicio` says whether the search restarts, which the
    // status counts once this generation's record is written.
    void criar(const Puntuacion& p, bool& reinicio);

    OpcionesCorrida opciones_;
    Json cfg_;
    std::optional<Criterios> criterios_;  // read once the run has its markets
    comun::Azar g_;
    std::string clase_;
    std::shared_ptr<LabGen> lab_;
    std::string sim_, tf_;
    std::int64_t G_ = 0;
    Json cartera_;
    Json est_;

    std::vector<motor::Clave> mb_;
    std::int64_t ta_ = 0, corte_ = 0, tr_ = 0;
    std::optional<BancoCorrida> banco_;
    std::unordered_set<std::string> vistos_;  // bank keys never offered again
    Cache cache_;
    std::int64_t sig_ = 0;
    std::int64_t poblacion_ = 0;
    std::vector<Json> pobl_;
    std::int64_t gen_ = 0, evaluadas_ = 0;
    double record_ = NOTA_FALLIDA;
    int quieta_ = 0;
    std::string sim_txt_, tf_txt_, lado_txt_;
    // The next generation's population, scored while this one's files were written.
    std::optional<Lote> siguiente_;
    // Last, so its workers stop and join before anything they read goes away.
    std::optional<Puntuadores> puntuadores_;
};

Json config_de_la_corrida() {
    Json cfg = con_defectos(leer(CONFIG(), Json::object()));
    return cfg.is_object() ? cfg : CONFIG_INICIAL();
}

Corrida::Corrida(OpcionesCorrida opciones)
    : opciones_(std::move(opciones)),
      cfg_(config_de_la_corrida()),
      g_(azar_de(comun::valor_o(cfg_, "semilla", nullptr))),
      clase_(comun::texto(comun::en(cfg_, "clase"), "clase")),
      lab_(nuevo_lab(clase_)),
      sim_(comun::texto(comun::en(cfg_, "sim"), "sim")),
      tf_(comun::texto(comun::en(cfg_, "tf"), "tf")),
      G_(comun::entero(comun::en(cfg_, "generaciones"), "generaciones")),
      cartera_(comun::valor_o(cfg_, "cartera", nullptr)),
      est_(leer(ESTADO(), Json::object())) {
    if (!est_.is_object()) est_ = Json::object();
    iniciar_estado(est_, cfg_, comun::reloj_pared(), ahora_hora());
    escribir_estado(est_);
}

bool Corrida::con_mercados() {
    const motor::Clave mercado{clase_, sim_};
    std::vector<motor::Clave> miembros;
    if (comun::verdad(cartera_)) {
        miembros = lab_->miembros(Json{{"clase", clase_}, {"sim", sim_}, {"tf", tf_}, {"cartera", cartera_}});
    } else if (lab_->ms().contiene(mercado) && motor::usable(mercado, tf_, lab_->ms())) {
        miembros.push_back(mercado);
    }
    if (miembros.empty() || (comun::verdad(cartera_) && miembros.size() < 2)) {
        est_["en_marcha"] = false;
        est_["error"] = como_texto(cfg_["sim"]) + textos::SIN_DATOS + como_texto(cfg_["tf"]);
        escribir_estado(est_);
        return false;
    }
    cfg_["_vol"] = con_volumen(*lab_, miembros, tf_);
    est_["config"] = cfg_;
    return true;
}

void Corrida::preparar() {
    // Segments from one random genome, drawn before the population.
    const Json c0 = dic(cfg_, al_azar(cfg_, g_));
    mb_ = lab_->miembros(c0);
    const motor::Segmentos seg = lab_->tiempos(c0, mb_);
    ta_ = seg.t0;
    corte_ = seg.corte;
    tr_ = seg.tr;

    // A damaged bank stops the run here: the loop would overwrite it with its own list.
    banco_.emplace(BancoCorrida::leer());
    for (const Json& e : banco_->lista())
        if (e.contains("clave") && e["clave"].is_string()) vistos_.insert(e["clave"].get<std::string>());
    for (const auto& k : archivadas().claves) vistos_.insert(k);
    sig_ = siguiente_numero(banco_->lista(), est_);

    criterios_.emplace(Criterios::de(cfg_));
    poblacion_ = comun::entero(comun::en(cfg_, "poblacion"), "poblacion");
    if (poblacion_ < 1) throw ErrorGenerador(textos::POBLACION_MALA);
    pobl_.reserve(static_cast<std::size_t>(poblacion_));
    for (std::int64_t i = 0; i < poblacion_; ++i) pobl_.push_back(al_azar(cfg_, g_));
    sim_txt_ = como_texto(cfg_["sim"]);
    tf_txt_ = como_texto(cfg_["tf"]);
    lado_txt_ = como_texto(comun::en(cfg_, "lado"));

    // Every worker's laboratory holds the loop's data objects, so they share one set of caches.
    const std::size_t hilos = opciones_.hilos > 0 ? opciones_.hilos
                                                  : hilos_de(TOPE_CPU(), std::thread::hardware_concurrency());
    std::vector<std::shared_ptr<LabGen>> labs{lab_};
    for (std::size_t t = 1; t < hilos; ++t) {
        auto lab = std::make_shared<LabGenFrenado>(lab_->ms());
        for (const auto& k : mb_) lab->poner_datos(k, tf_, lab_->datos(k, tf_));
        labs.push_back(std::move(lab));
    }
    puntuadores_.emplace(std::move(labs));
}

// The next population is bred before this generation's files are written, and scored on the
// workers while the loop's thread writes them: the writes stay on this thread and in today's
// order, the draws too, and the restart count reaches the status after the write as before.
void Corrida::generacion(const AvisoGeneracion& aviso) {
    if (!siguiente_) {
        siguiente_.emplace(lote());
        puntuar_lote(*siguiente_, {});
    }
    Lote actual = std::move(*siguiente_);
    siguiente_.reset();
    const Puntuacion p = reunir(actual);
    anotar_cercanas(p);
    ciegas_y_admision(p);
    cerrar(p);

    bool reinicio = false, escrito = false;
    auto escribir = [&] {
        sincronizar_banco();
        if (aviso) aviso(est_);
        escrito = true;
    };
    auto contar_reinicio = [&] {
        if (reinicio) est_["reinicios"] = comun::entero(est_["reinicios"], "reinicios") + 1;
    };
    try {
        criar(p, reinicio);
    } catch (...) {
        escribir();
        contar_reinicio();
        throw;
    }
    try {
        if ((G_ == 0 || gen_ + 1 < G_) && !parada_pedida()) {
            siguiente_.emplace(lote());
            puntuar_lote(*siguiente_, escribir);
        } else {
            escribir();
        }
    } catch (...) {
        siguiente_.reset();
        if (escrito) contar_reinicio();
        throw;
    }
    contar_reinicio();
    ++gen_;
}

Lote Corrida::lote() const {
    Lote l;
    l.claves.reserve(pobl_.size());
    for (const Json& x : pobl_) l.claves.push_back(clave(x));
    std::unordered_set<std::string_view> pedidas;
    for (std::size_t i = 0; i < pobl_.size(); ++i)
        if (!cache_.buscar(l.claves[i]) && pedidas.insert(l.claves[i]).second) l.nuevos.push_back(i);
    l.hechas.resize(l.nuevos.size());
    return l;
}

// Scores every new genome on the selection segment, once per distinct key over the run.
void Corrida::puntuar_lote(Lote& l, const std::function<void()>& mientras) {
    const auto& nuevos = l.nuevos;
    auto& hechas = l.hechas;
    puntuadores_->repartir(
        nuevos.size(),
        [&](LabGen& lab, std::size_t j) {
            const std::size_t i = nuevos[j];
            Json c;
            try {
                c = dic(cfg_, pobl_[i]);
                auto [m, ops] = medir_tramo(lab, c, mb_, ta_, corte_);
                const auto medidas = medibles(ops);
                hechas[j].nota = puntuar(m, medidas, ta_, corte_, *criterios_);
                hechas[j].m = std::move(m);
            } catch (const std::exception&) {
                hechas[j] = Evaluada{};
                return;
            }
            // A genome the loop's thread may run blind gets its blind-segment masks built here, on
            // the workers: the blind run itself then finds them cached.
            if (ira_a_ciegas(hechas[j])) {
                try {
                    lab.preparar_mascaras(c, mb_, tr_);
                } catch (const std::exception&) {
                    // The blind run on the loop's thread meets the same failure and handles it.
                }
            }
        },
        mientras);
}

Puntuacion Corrida::reunir(Lote& l) {
    Puntuacion r;
    r.claves = std::move(l.claves);
    r.puntos.reserve(r.claves.size());
    const auto& nuevos = l.nuevos;
    auto& hechas = l.hechas;
    std::vector<std::size_t> orden(nuevos.size());
    for (std::size_t j = 0; j < orden.size(); ++j) orden[j] = j;
    if (opciones_.recogida) opciones_.recogida(orden);
    for (std::size_t j = 0; j < nuevos.size(); ++j) {
        ++evaluadas_;
        cache_.poner(r.claves[nuevos[j]], std::move(hechas[orden[j]]));
    }

    for (std::size_t i = 0; i < pobl_.size(); ++i) r.puntos.push_back({cache_.buscar(r.claves[i])->nota, i});
    std::stable_sort(r.puntos.begin(), r.puntos.end(), [](const Punto& a, const Punto& b) { return a.nota > b.nota; });
    return r;
}

// Whether a genome scored e may run blind: it scored and passes the bank filters (the blind
// run also needs it never offered, which only the loop's thread may ask).
bool Corrida::ira_a_ciegas(const Evaluada& e) const {
    return e.m && e.nota > NOTA_FALLIDA && pasa_filtros(*e.m, *criterios_);
}

// Offers every scored genome as the closest near miss of the status.
void Corrida::anotar_cercanas(const Puntuacion& p) {
    for (const Punto& punto : p.puntos) {
        const Evaluada* e = cache_.buscar(p.claves[punto.i]);
        if (e && e->m) anotar_cerca(est_, *e->m, *criterios_);
    }
}

// Best first, every genome that passes the bank filters and was never offered runs blind; a
// blind winner is offered to the bank.
void Corrida::ciegas_y_admision(const Puntuacion& p) {
    for (const Punto& punto : p.puntos) {
        const std::string& k = p.claves[punto.i];
        const Json& x = pobl_[punto.i];
        const Evaluada* e = cache_.buscar(k);
        if (!e || !ira_a_ciegas(*e)) continue;
        const std::string cv = clave_vista(k);
        if (vistos_.count(cv) || vistos_.count(k)) continue;
        const Json c = dic(cfg_, x);
        auto [m2, ciegas] = medir_tramo(*lab_, c, mb_, corte_, tr_);
        if (!(m2.anual > 0)) {
            vistos_.insert(cv);
            continue;
        }
        const auto seleccion = lab_->correr(c, mb_, ta_, corte_);
        const auto sel = medibles(seleccion), cie = medibles(ciegas);
        DatosEntrada d;
        d.numero = sig_;
        d.cfg = &cfg_;
        d.genoma = &x;
        d.eleccion = *e->m;
        d.ciegas = m2;
        d.nota = punto.nota;
        d.generacion = gen_ + 1;
        d.seleccion = sel;
        d.ciego = cie;
        d.corte_ns = corte_;
        d.hora = Reloj::now();
        const bool entro = banco_->admitir(entrada_banco(d));
        vistos_.insert(cv);
        if (entro) ++sig_;
    }
}

// The generation's record and its line in the status.
void Corrida::cerrar(const Puntuacion& p) {
    std::vector<double> validas;
    for (const Punto& punto : p.puntos)
        if (punto.nota > -9) validas.push_back(punto.nota);
    const double mejor = p.puntos.front().nota;
    if (mejor > record_ + MARGEN_RECORD) {
        record_ = mejor;
        quieta_ = 0;
    } else {
        ++quieta_;
    }
    est_["evaluadas"] = evaluadas_;
    cerrar_generacion(est_, {gen_ + 1, mejor, validas, ahora_hora(), static_cast<std::int64_t>(banco_->lista().size()),
                             sig_, record_});
    cache_.acotar();
}

// What other processes did, then the status and the bank, under the bank's lock.
void Corrida::sincronizar_banco() {
    auto candado = tareas::candado(BANCO());
    est_["intentos_reserva"] = intentos_usados();
    const Archivadas arch = archivadas();
    const BancoCorrida::Llegadas llegadas = banco_->al_dia(arch);
    for (const auto& k : llegadas.claves) vistos_.insert(k);
    for (const auto& id : llegadas.ids) sig_ = std::max(sig_, numero_id(Json(id)) + 1);
    for (const auto& k : arch.claves) vistos_.insert(k);
    escribir_estado(est_);
    banco_->guardar();
}

// The next population: the elite, then new genomes, mutants and crosses by tournament.
void Corrida::criar(const Puntuacion& p, bool& reinicio) {
    const auto& puntos = p.puntos;
    const std::size_t n_elite = std::min(puntos.size(), std::max<std::size_t>(2, puntos.size() / 10));
    std::vector<Json> hijos;
    hijos.reserve(static_cast<std::size_t>(poblacion_));
    for (std::size_t i = 0; i < n_elite; ++i) hijos.push_back(pobl_[puntos[i].i]);
    double nuevos = NUEVOS;
    if (quieta_ >= ESTANCADA) {
        nuevos = NUEVOS_ESTANCADA;
        quieta_ = 0;
        reinicio = true;
    }
    auto torneo = [&]() -> const Json& {
        const auto idx = g_.muestra_indices(puntos.size(), TORNEO);
        std::size_t mejor_i = idx[0];
        for (std::size_t j = 1; j < idx.size(); ++j)
            if (puntos[idx[j]].nota > puntos[mejor_i].nota) mejor_i = idx[j];
        return pobl_[puntos[mejor_i].i];
    };
    while (static_cast<std::int64_t>(hijos.size()) < poblacion_) {
        const double r = g_.uniforme();
        if (r < nuevos) {
            hijos.push_back(al_azar(cfg_, g_));
        } else if (r < nuevos + (1 - nuevos) * 0.5) {
            hijos.push_back(mutar(torneo(), cfg_, g_));
        } else {
            const Json& a = torneo();
            const Json& b = torneo();
            hijos.push_back(cruzar(a, b, g_));
        }
    }
    pobl_ = std::move(hijos);
}

void Corrida::terminar() {
    terminar_estado(est_, comun::reloj_pared(), ahora_hora());
    escribir_estado(est_);
    quitar_parada();
}

void Corrida::fallar(const char* error) {
    fallar_estado(est_, error, comun::reloj_pared(), ahora_hora());
    try {
        escribir_estado(est_);
    } catch (...) {
        // The failure that ended the run is the one to report.
    }
}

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

Json generar(const AvisoGeneracion& aviso, const OpcionesCorrida& opciones) {
    comun::retener_memoria_liberada();
    Corrida corrida(opciones);
    try {
        if (!corrida.con_mercados()) return corrida.estado();
        corrida.preparar();
        while (corrida.sigue()) corrida.generacion(aviso);
        corrida.terminar();
        return corrida.estado();
    } catch (const std::exception& e) {
        corrida.fallar(e.what());
        throw;
    }
}

}  // namespace generador

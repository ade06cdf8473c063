#include "generator/bucle/bucle.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <latch>
#include <numeric>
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
#include "generator/bucle/escribano.hpp"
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

#include <xxhash.h>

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

// The four measures of a statistics record that a near miss shows.
struct Basicas {
    std::int64_t ops = 0;
    double anual = -100, pf = 0, caida = -100;
    bool sin_operaciones = true, pf_sin_perdidas = false;

    static Basicas de(const Estadisticas& m) {
        return {m.ops, m.anual, m.pf, m.caida, m.sin_operaciones, m.pf_sin_perdidas};
    }
    // A record with these four measures and nothing else, which is all a near miss reads.
    Estadisticas estadisticas() const {
        Estadisticas m;
        m.ops = ops;
        m.anual = anual;
        m.pf = pf;
        m.caida = caida;
        m.sin_operaciones = sin_operaciones;
        m.pf_sin_perdidas = pf_sin_perdidas;
        return m;
    }
};

// What the loop reads of a scored genome, now and whenever breeding brings it back: its score,
// whether it may go blind and its offer as the near miss. Compact, since the evaluation cache
// holds one per key for the whole run.
struct Evaluada {
    double nota = NOTA_FALLIDA;
    double distancia = 0;  // its shortfall to the basic filters, when `cerca`
    Basicas b;
    bool pasa = false;   // scored, measured and passes the bank filters
    bool cerca = false;  // measured, with enough trades and a shortfall: it may be the near miss
};

// A new genome scored on a worker. One that may go blind runs blind on a worker as well, in
// the next round, and a blind winner gets its bank entry drafted; its id and time are the
// admission's.
struct Hecha {
    Evaluada e;
    // For one that passes: its place in the population, its configuration and what it did on
    // the selection segment, which its blind run and entry need.
    std::size_t plaza = 0;
    Json c;
    Estadisticas eleccion;
    std::vector<OpMedida> seleccion;
    bool ciega = false;         // it was run blind
    bool gana = false;          // it made money blind: offered to the bank
    Json entrada;               // the drafted entry of a winner
    std::exception_ptr fallo;   // the blind run or the draft failed: the admission meets it
};

// A genome key by its 128-bit digest, a tenth of the key's text. Two keys of a run share a
// digest with odds below one in 10^27 even at the cache's largest.
struct Huella128 {
    std::uint64_t bajo = 0, alto = 0;
    bool operator==(const Huella128&) const = default;
};
struct HashHuella {
    std::size_t operator()(const Huella128& h) const { return static_cast<std::size_t>(h.bajo); }
};
Huella128 huella_de(std::string_view k) {
    const XXH128_hash_t h = XXH3_128bits(k.data(), k.size());
    return {h.low64, h.high64};
}

// The evaluation cache: genome key -> what the loop reads of it, cut by insertion order. It
// holds a key's digest, once, in its map node; the order points at it.
class Cache {
public:
    const Evaluada* buscar(const std::string& k) const {
        auto it = mapa_.find(huella_de(k));
        return it == mapa_.end() ? nullptr : &it->second;
    }
    // For a key the cache lacks (a key held keeps its place and takes the new value).
    void poner(const std::string& k, const Evaluada& e) {
        auto [it, nueva] = mapa_.try_emplace(huella_de(k));
        it->second = e;
        if (nueva) orden_.push_back(&it->first);
    }
    void acotar() {
        if (mapa_.size() <= CACHE_TOPE) return;
        while (orden_.size() > CACHE_QUEDA) {
            mapa_.erase(mapa_.find(*orden_.front()));
            orden_.pop_front();
        }
    }

private:
    std::unordered_map<Huella128, Evaluada, HashHuella> mapa_;
    std::deque<const Huella128*> orden_;  // node keys stay put while their node lives
};

// One genome of the generation: its score and its place in the population.
struct Punto {
    double nota;
    std::size_t i;
};

inline constexpr std::size_t SIN_TRABAJO = static_cast<std::size_t>(-1);

// A population handed to the workers one genome at a time as it is bred. A worker finds the
// genome's key (breeding knows the elite's), reads it from the evaluation cache when held,
// and otherwise scores it (and runs it blind). Gathering then gives each new key one job,
// at its first place, as if the keys had been looked up one by one in population order.
// The batch owns its genomes. Every vector is sized to the population when the batch is made
// and never resized while its round runs: the loop's thread fills a place and only then
// hands it, and each worker reads and writes the places of the jobs it took.
struct Lote {
    explicit Lote(std::size_t poblacion)
        : genomas(poblacion), claves(poblacion), en_cache(poblacion), evaluadas(poblacion), hechas(poblacion),
          plazas(poblacion) {}

    std::size_t n = 0;  // genomes handed
    // By place in the population: the genome, its key, whether the evaluation cache held it
    // (and then what it held), and otherwise what the worker made of it.
    std::vector<Json> genomas;
    std::vector<std::string> claves;
    std::vector<char> en_cache;
    std::vector<Evaluada> evaluadas;
    std::vector<Hecha> hechas;
    // By worker job: its place; an elite the cache holds is no job at all.
    std::vector<std::size_t> plazas;
    std::size_t trabajos = 0;
};

// A generation: its genomes, their identity keys and what the loop reads of them, best first.
struct Puntuacion {
    std::vector<Json> genomas;        // the population
    std::vector<std::string> claves;  // in population order
    std::vector<Evaluada> evaluadas;  // in population order
    std::vector<Punto> puntos;        // by score, best first; ties keep population order
    std::vector<std::size_t> trabajo;  // in population order: the job of a key new this generation
    std::vector<Hecha> hechas;        // by job
    std::vector<std::size_t> ciegas;  // the jobs that go blind: they pass and were never offered
};

void escribir_estado(const Json& est) { escribir(ESTADO(), est); }

// What a generation's write found of other processes, for the loop to take in once the write
// is done: the reserve attempts used, the entries the bank file brought and the archives.
struct Sincronia {
    std::int64_t intentos = 0;
    BancoCorrida::Llegadas llegadas;
    Archivadas arch;
};

// What the writer holds from a write's hand-over to the wait for it: the run's bank, and what
// the write found for the loop to take in.
struct Legajo {
    BancoCorrida banco;
    Sincronia hallada;
};

// The status and the bank under the bank's lock, with what other processes did. The writer's
// job: it reads and writes only the bank handed to it and its own copy of the status.
Sincronia sincronizar_banco(Json& est, BancoCorrida& banco) {
    auto candado = tareas::candado(BANCO());
    Sincronia s;
    s.intentos = intentos_usados();
    est["intentos_reserva"] = s.intentos;
    s.arch = archivadas();
    s.llegadas = banco.al_dia(s.arch);
    escribir_estado(est);
    banco.guardar();
    return s;
}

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
    class Ciegas;
    // A genome bred (or drawn) as genomes are, handed on: its key `k` when known.
    using Nacido = std::function<void(Json x, const std::string* k)>;

    // The steps of a generation, each on the threads it names (see generacion()).
    // The loop's thread with the workers: a population nobody scored yet (the first, or one
    // bred when the run was to end) goes to the workers genome by genome; its batch is the next.
    void puntuar_poblacion(std::vector<Json> poblacion);
    // The round that scores the next generation as it is bred. The loop's thread opens it with
    // this generation's blind runs handed, breeds the next generation into the batch
    // `siguiente_` handing each genome on as it comes, does lo_propio, then takes jobs too; it
    // returns once every job is done.
    void ronda_siguiente(Puntuacion& p, Ciegas& ciegas, const AvisoGeneracion& aviso);
    // The last generation's round: the workers run the blind runs while the loop's thread
    // waits; then it breeds (a restart it decides is counted as always) and does lo_propio.
    // Returns the population bred, which nobody scored.
    std::vector<Json> ronda_ultima(Puntuacion& p, Ciegas& ciegas, const AvisoGeneracion& aviso);
    // The loop's thread, while the workers run the round: the generation's own work in its
    // order (what the last write found, the near misses, the blind runs awaited, the admission,
    // the status line), ending with the write handed to the writer.
    void lo_propio(Puntuacion& p, Ciegas& ciegas, bool reinicio, const AvisoGeneracion& aviso);

    // The loop's thread: adds genome x to lote l. One whose key is known here and held by the
    // cache is read from it at once; any other goes to the workers through `dar`.
    void entregar(Lote& l, Json x, const std::string* k, const Puntuadores::Dar& dar);
    // The workers' job on lote l.
    Puntuadores::Trabajo trabajo(Lote& l);
    // Scores genome x, at place `plaza` of its population, on the selection segment. Any
    // laboratory and thread.
    Hecha puntuar_uno(LabGen& lab, const Json& x, std::size_t plaza) const;
    // The blind run of h, a genome x that passes, and the entry of a winner; its failure stays
    // in h for the admission. Any laboratory and thread.
    void correr_ciega(LabGen& lab, const Json& x, Hecha& h, std::int64_t generacion) const;
    // The loop's thread, between rounds: the scores gathered in population order, as one
    // thread would have stored them; the batch's genomes become the generation's.
    Puntuacion reunir(Lote& l);
    // The key under which genome key k counts as offered in this run's market, frame and side.
    std::string clave_vista(const std::string& k) const { return sim_txt_ + "|" + tf_txt_ + "|" + lado_txt_ + "|" + k; }
    bool visto(const std::string& k) const { return vistos_.count(clave_vista(k)) || vistos_.count(k); }
    void anotar_record(const Puntuacion& p);
    void anotar_cercanas(const Puntuacion& p);
    void ciegas_y_admision(Puntuacion& p);
    void cerrar(const Puntuacion& p);
    // The loop's thread: hands the writer the bank and a copy of the status as it is now;
    // `aviso` hears of it once written, on the writer's thread. `reinicio`, the restart this
    // generation decided, is counted once the write is waited for.
    void escribir(const AvisoGeneracion& aviso, bool reinicio);
    // The loop's thread: waits for the write handed over, takes the bank back and takes in
    // what the write found; its failure reaches the caller.
    void al_dia();
    // The bank, for the loop's thread while the writer does not hold it (checked).
    BancoCorrida& banco() { return escribano_->en_mano().banco; }
    // The loop's thread: draws the next population from generation p, handing each genome to
    // `nacido` as it comes; `reinicio` says whether the search restarts.
    void criar(const Puntuacion& p, bool& reinicio, const Nacido& nacido);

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
    std::unordered_set<std::string> vistos_;  // bank keys never offered again
    Cache cache_;
    std::int64_t sig_ = 0;
    std::int64_t poblacion_ = 0;
    // A population nobody scored yet: the first, or one bred when the run was to end.
    std::vector<Json> por_puntuar_;
    // The last generation, freed by the loop's thread while the workers run the next round:
    // freeing it between rounds held every worker up.
    std::optional<Puntuacion> vieja_;
    std::int64_t gen_ = 0, evaluadas_ = 0;
    double record_ = NOTA_FALLIDA;
    int quieta_ = 0;
    std::string sim_txt_, tf_txt_, lado_txt_;
    // The next generation's population, scored while it was bred and this one's candidates
    // were admitted and its files written.
    std::optional<Lote> siguiente_;
    // The restart decided by the generation whose write was handed last: counted once that
    // write is done, as it reaches the status only with the next generation's.
    bool reinicio_sin_contar_ = false;
    // Holds the bank; the loop's thread reaches it through banco().
    std::optional<Escribano<Legajo>> escribano_;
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
    BancoCorrida banco = BancoCorrida::leer();
    for (const Json& e : banco.lista())
        if (e.contains("clave") && e["clave"].is_string()) vistos_.insert(e["clave"].get<std::string>());
    for (const auto& k : archivadas().claves) vistos_.insert(k);
    sig_ = siguiente_numero(banco.lista(), est_);

    criterios_.emplace(Criterios::de(cfg_));
    poblacion_ = comun::entero(comun::en(cfg_, "poblacion"), "poblacion");
    if (poblacion_ < 1) throw ErrorGenerador(textos::POBLACION_MALA);
    por_puntuar_.reserve(static_cast<std::size_t>(poblacion_));
    for (std::int64_t i = 0; i < poblacion_; ++i) por_puntuar_.push_back(al_azar(cfg_, g_));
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
    // One worker means no thread at all, the writer's included.
    escribano_.emplace(hilos > 1, Legajo{std::move(banco), {}});
}

// This generation's blind runs: its genomes that pass the bank filters and were never offered.
// With helpers, the workers run them first in the next round and the loop's thread waits for
// them only before the admission; alone, the loop's thread runs them there itself.
class Corrida::Ciegas {
public:
    Ciegas(const Corrida& corrida, Puntuacion& p)
        : corrida_(corrida),
          p_(p),
          trabajos_(corrida.puntuadores_->hilos() > 1 ? p.ciegas.size() : 0),
          hechas_(static_cast<std::ptrdiff_t>(trabajos_)) {}

    // How many of the round's first jobs are blind runs: they are handed as it opens.
    std::size_t trabajos() const { return trabajos_; }
    // A worker: blind run b, counted done however it ends.
    void correr(LabGen& lab, std::size_t b) {
        struct Cuenta {
            std::latch& hechas;
            ~Cuenta() { hechas.count_down(); }
        } cuenta{hechas_};
        una(lab, b);
    }
    // The loop's thread, before the admission: every blind run done.
    void esperar() {
        if (trabajos_ > 0) {
            hechas_.wait();
        } else {
            for (std::size_t b = 0; b < p_.ciegas.size(); ++b) una(*corrida_.lab_, b);
        }
    }

private:
    void una(LabGen& lab, std::size_t b) {
        Hecha& h = p_.hechas[p_.ciegas[b]];
        corrida_.correr_ciega(lab, p_.genomas[h.plaza], h, corrida_.gen_ + 1);
    }

    const Corrida& corrida_;
    Puntuacion& p_;
    const std::size_t trabajos_;
    std::latch hechas_;
};

// One generation; three kinds of thread take part, and each step below says what it runs on.
// The generation was scored in the last round (or is scored now, when nobody did), and the
// loop's thread gathers its scores. Then one round of the workers does this generation's blind
// runs and scores the next generation as it is bred:
//  - the workers take the blind runs first (handed as the round opens), then each genome of
//    the next generation as soon as the loop's thread hands it;
//  - the loop's thread breeds the next generation, handing each genome on as it comes (the
//    draws stay on this thread and in their order), then does this generation's own work
//    (lo_propio): it waits for the last write and takes the bank back, offers the near
//    misses, waits for the blind runs, admits the blind winners in score order and closes the
//    status line; then it hands the status and the bank to the writer and takes jobs too;
//  - the writer writes the status and the bank while the next generation is scored, and
//    holds the bank until the loop's thread next waits for it.
void Corrida::generacion(const AvisoGeneracion& aviso) {
    if (!siguiente_) puntuar_poblacion(std::exchange(por_puntuar_, {}));
    Puntuacion p = reunir(*siguiente_);
    siguiente_.reset();
    anotar_record(p);
    cache_.acotar();

    Ciegas ciegas(*this, p);
    std::vector<Json> sin_puntuar;
    try {
        if ((G_ == 0 || gen_ + 1 < G_) && !parada_pedida()) {
            ronda_siguiente(p, ciegas, aviso);
        } else {
            sin_puntuar = ronda_ultima(p, ciegas, aviso);
        }
    } catch (...) {
        siguiente_.reset();
        // As if written in place: a write handed is waited for, and its failure is the one to
        // report; a done one counts this generation's restart.
        al_dia();
        throw;
    }
    por_puntuar_ = std::move(sin_puntuar);
    vieja_ = std::move(p);
    ++gen_;
}

void Corrida::puntuar_poblacion(std::vector<Json> poblacion) {
    Lote& l = siguiente_.emplace(poblacion.size());
    puntuadores_->repartir_al_vuelo(poblacion.size(), 0, trabajo(l), [&](const Puntuadores::Dar& dar) {
        for (Json& x : poblacion) entregar(l, std::move(x), nullptr, dar);
    });
}

void Corrida::ronda_siguiente(Puntuacion& p, Ciegas& ciegas, const AvisoGeneracion& aviso) {
    Lote& l = siguiente_.emplace(static_cast<std::size_t>(poblacion_));
    const auto puntuar_genoma = trabajo(l);
    const std::size_t primeros = ciegas.trabajos();
    const Puntuadores::Trabajo uno = [&](LabGen& lab, std::size_t j) {
        if (j < primeros) {
            ciegas.correr(lab, j);
        } else {
            puntuar_genoma(lab, j - primeros);
        }
    };
    bool reinicio = false;  // set while breeding, read after it
    puntuadores_->repartir_al_vuelo(
        primeros + l.genomas.size(), primeros, uno,
        [&](const Puntuadores::Dar& dar) {
            criar(p, reinicio, [&](Json x, const std::string* k) { entregar(l, std::move(x), k, dar); });
        },
        [&] { lo_propio(p, ciegas, reinicio, aviso); });
}

std::vector<Json> Corrida::ronda_ultima(Puntuacion& p, Ciegas& ciegas, const AvisoGeneracion& aviso) {
    puntuadores_->repartir(ciegas.trabajos(), [&](LabGen& lab, std::size_t b) { ciegas.correr(lab, b); });
    bool reinicio = false;
    std::vector<Json> hijos;
    hijos.reserve(static_cast<std::size_t>(poblacion_));
    std::exception_ptr fallo;
    try {
        criar(p, reinicio, [&](Json x, const std::string*) { hijos.push_back(std::move(x)); });
    } catch (...) {
        fallo = std::current_exception();
    }
    lo_propio(p, ciegas, reinicio, aviso);
    if (fallo) std::rethrow_exception(fallo);
    return hijos;
}

void Corrida::lo_propio(Puntuacion& p, Ciegas& ciegas, bool reinicio, const AvisoGeneracion& aviso) {
    al_dia();
    anotar_cercanas(p);
    vieja_.reset();
    ciegas.esperar();
    ciegas_y_admision(p);
    cerrar(p);
    escribir(aviso, reinicio);
}

void Corrida::entregar(Lote& l, Json x, const std::string* k, const Puntuadores::Dar& dar) {
    const std::size_t i = l.n++;
    l.genomas[i] = std::move(x);
    // Alone, the loop's thread finds every key as it breeds: within a job, beside a market run,
    // the same key took three times as long.
    if (k || puntuadores_->hilos() == 1) {
        l.claves[i] = k ? *k : clave(l.genomas[i]);
        if (const Evaluada* e = cache_.buscar(l.claves[i])) {
            l.en_cache[i] = 1;
            l.evaluadas[i] = *e;
            return;
        }
    }
    l.plazas[l.trabajos++] = i;
    dar();
}

// The evaluation cache changes only while the loop's thread gathers, between rounds, so the
// workers read it freely.
Puntuadores::Trabajo Corrida::trabajo(Lote& l) {
    return [this, &l](LabGen& lab, std::size_t j) {
        const std::size_t i = l.plazas[j];
        std::string& k = l.claves[i];
        if (k.empty()) k = clave(l.genomas[i]);
        if (const Evaluada* e = cache_.buscar(k)) {
            l.en_cache[i] = 1;
            l.evaluadas[i] = *e;
            return;
        }
        l.hechas[i] = puntuar_uno(lab, l.genomas[i], i);
    };
}

Hecha Corrida::puntuar_uno(LabGen& lab, const Json& x, std::size_t plaza) const {
    Hecha h;
    Json c;
    std::optional<Estadisticas> m;
    std::vector<OpMedida> seleccion;
    try {
        c = dic(cfg_, x);
        auto [medidas, ops] = medir_tramo(lab, c, mb_, ta_, corte_);
        seleccion = medibles(ops);
        h.e.nota = puntuar(medidas, seleccion, ta_, corte_, *criterios_);
        m = std::move(medidas);
    } catch (const std::exception&) {
        return Hecha{};
    }
    h.e.b = Basicas::de(*m);
    h.e.pasa = h.e.nota > NOTA_FALLIDA && pasa_filtros(*m, *criterios_);
    if (m->ops >= OPS_CERCA) {
        const Falta falta = falta_para_filtros(*m, *criterios_);
        h.e.cerca = !falta.fallos.empty();
        h.e.distancia = falta.distancia;
    }
    if (h.e.pasa) {
        h.plaza = plaza;
        h.c = std::move(c);
        h.eleccion = std::move(*m);
        h.seleccion = std::move(seleccion);
    }
    return h;
}

void Corrida::correr_ciega(LabGen& lab, const Json& x, Hecha& h, std::int64_t generacion) const {
    // The entry's selection trades are those scored.
    h.ciega = true;
    try {
        auto [m2, ciegas] = medir_tramo(lab, h.c, mb_, corte_, tr_);
        if (!(m2.anual > 0)) return;
        h.gana = true;
        const auto cie = medibles(ciegas);
        DatosEntrada d;
        d.cfg = &cfg_;
        d.genoma = &x;
        d.eleccion = h.eleccion;
        d.ciegas = m2;
        d.nota = h.e.nota;
        d.generacion = generacion;
        d.seleccion = h.seleccion;
        d.ciego = cie;
        d.corte_ns = corte_;
        h.entrada = entrada_banco(d);
    } catch (...) {
        h.fallo = std::current_exception();
    }
}

Puntuacion Corrida::reunir(Lote& l) {
    Puntuacion r;
    r.genomas = std::move(l.genomas);
    r.genomas.resize(l.n);
    l.claves.resize(l.n);
    r.claves = std::move(l.claves);
    r.evaluadas = std::move(l.evaluadas);
    r.evaluadas.resize(l.n);
    r.trabajo.assign(l.n, SIN_TRABAJO);
    // Each key the cache lacked is one job, at its first place; a later copy of it takes
    // that job's result (the worker that scored the copy as well is not counted).
    std::unordered_map<std::string_view, std::size_t> pedidas;
    std::vector<std::size_t> lugar;
    for (std::size_t i = 0; i < l.n; ++i) {
        if (l.en_cache[i]) continue;
        const auto [it, nueva] = pedidas.try_emplace(r.claves[i], lugar.size());
        r.trabajo[i] = it->second;
        if (nueva) lugar.push_back(i);
    }
    const std::size_t n = lugar.size();
    std::vector<std::size_t> orden(n);
    std::iota(orden.begin(), orden.end(), std::size_t{0});
    if (opciones_.recogida) opciones_.recogida(orden);
    r.hechas.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        r.hechas.push_back(std::move(l.hechas[lugar[orden[j]]]));
        ++evaluadas_;
        cache_.poner(r.claves[lugar[j]], r.hechas[j].e);
        // Whether it was offered is asked now, before this generation's admission; what is
        // offered stays offered, so the admission asks again and skips the same ones.
        if (r.hechas[j].e.pasa && !visto(r.claves[r.hechas[j].plaza])) r.ciegas.push_back(j);
    }
    r.puntos.reserve(r.claves.size());
    for (std::size_t i = 0; i < r.claves.size(); ++i) {
        if (r.trabajo[i] != SIN_TRABAJO) r.evaluadas[i] = r.hechas[r.trabajo[i]].e;
        r.puntos.push_back({r.evaluadas[i].nota, i});
    }
    std::stable_sort(r.puntos.begin(), r.puntos.end(), [](const Punto& a, const Punto& b) { return a.nota > b.nota; });
    return r;
}

// The best score against the record: a new record, or one more generation without one.
void Corrida::anotar_record(const Puntuacion& p) {
    const double mejor = p.puntos.front().nota;
    if (mejor > record_ + MARGEN_RECORD) {
        record_ = mejor;
        quieta_ = 0;
    } else {
        ++quieta_;
    }
}

// Offers every scored genome as the closest near miss of the status; only one closer than the
// stored one can change it.
void Corrida::anotar_cercanas(const Puntuacion& p) {
    double actual = distancia_cerca(est_);
    for (const Punto& punto : p.puntos) {
        const Evaluada& e = p.evaluadas[punto.i];
        if (!(e.cerca && e.distancia < actual)) continue;
        anotar_cerca(est_, e.b.estadisticas(), *criterios_);
        actual = distancia_cerca(est_);
    }
}

// Best first, every genome that passes the bank filters and was never offered runs blind; a
// blind winner is offered to the bank. The workers ran them: only a genome new this
// generation can be one, and one not run blind was offered before it was handed to them.
void Corrida::ciegas_y_admision(Puntuacion& p) {
    for (const Punto& punto : p.puntos) {
        if (!p.evaluadas[punto.i].pasa) continue;
        const std::string& k = p.claves[punto.i];
        const std::string cv = clave_vista(k);
        if (vistos_.count(cv) || vistos_.count(k)) continue;
        const std::size_t j = p.trabajo[punto.i];
        Hecha aqui;
        Hecha& h = j != SIN_TRABAJO && p.hechas[j].ciega ? p.hechas[j] : aqui;
        if (&h == &aqui) {
            aqui = puntuar_uno(*lab_, p.genomas[punto.i], punto.i);
            if (aqui.e.pasa) correr_ciega(*lab_, p.genomas[punto.i], aqui, gen_ + 1);
        }
        if (h.fallo) std::rethrow_exception(h.fallo);
        if (!h.gana) {
            vistos_.insert(cv);
            continue;
        }
        Json entrada = std::move(h.entrada);
        entrada["id"] = id_banco(sig_);
        entrada["hora"] = hora_local(Reloj::now());
        const bool entro = banco().admitir(entrada);
        vistos_.insert(cv);
        if (entro) ++sig_;
    }
}

// The generation's record and its line in the status.
void Corrida::cerrar(const Puntuacion& p) {
    std::vector<double> validas;
    for (const Punto& punto : p.puntos)
        if (punto.nota > -9) validas.push_back(punto.nota);
    est_["evaluadas"] = evaluadas_;
    cerrar_generacion(est_, {gen_ + 1, p.puntos.front().nota, validas, ahora_hora(),
                             static_cast<std::int64_t>(banco().lista().size()), sig_, record_});
}

void Corrida::escribir(const AvisoGeneracion& aviso, bool reinicio) {
    reinicio_sin_contar_ = reinicio;
    // The job holds nothing of the loop's but the hook it calls.
    escribano_->encargar([est = est_, &aviso](Legajo& legajo) mutable {
        legajo.hallada = sincronizar_banco(est, legajo.banco);
        if (aviso) aviso(est);
    });
}

void Corrida::al_dia() {
    if (!escribano_ || !escribano_->pendiente()) return;
    escribano_->esperar();
    Sincronia s = std::move(escribano_->en_mano().hallada);
    est_["intentos_reserva"] = s.intentos;
    for (const auto& k : s.llegadas.claves) vistos_.insert(k);
    for (const auto& id : s.llegadas.ids) sig_ = std::max(sig_, numero_id(Json(id)) + 1);
    for (const auto& k : s.arch.claves) vistos_.insert(k);
    if (reinicio_sin_contar_) est_["reinicios"] = comun::entero(est_["reinicios"], "reinicios") + 1;
    reinicio_sin_contar_ = false;
}

// The elite, then new genomes, mutants and crosses by tournament.
void Corrida::criar(const Puntuacion& p, bool& reinicio, const Nacido& nacido) {
    const auto& puntos = p.puntos;
    const std::size_t n_elite = std::min(puntos.size(), std::max<std::size_t>(2, puntos.size() / 10));
    for (std::size_t i = 0; i < n_elite; ++i) nacido(p.genomas[puntos[i].i], &p.claves[puntos[i].i]);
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
        return p.genomas[puntos[mejor_i].i];
    };
    for (auto nacidos = static_cast<std::int64_t>(n_elite); nacidos < poblacion_; ++nacidos) {
        const double r = g_.uniforme();
        if (r < nuevos) {
            nacido(al_azar(cfg_, g_), nullptr);
        } else if (r < nuevos + (1 - nuevos) * 0.5) {
            nacido(mutar(torneo(), cfg_, g_), nullptr);
        } else {
            const Json& a = torneo();
            const Json& b = torneo();
            nacido(cruzar(a, b, g_), nullptr);
        }
    }
}

void Corrida::terminar() {
    al_dia();
    terminar_estado(est_, comun::reloj_pared(), ahora_hora());
    escribir_estado(est_);
    quitar_parada();
}

void Corrida::fallar(const char* error) {
    try {
        al_dia();
    } catch (...) {
        // The failure that ended the run is the one to report.
    }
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

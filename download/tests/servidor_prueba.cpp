/*
 * Serves scripted answers from an httplib server on its own thread and logs what was asked. Both
 * constructors prepare the server inside Estado and call arrancar, which binds a port and starts
 * listening. Each GET then runs servir on a pool thread: it logs the request and picks an answer
 * under the mutex, waits if told to, and fills in the response. The public methods read and change
 * the same Estado under that mutex, so a test may call them while requests are running.
 */
#include "download/tests/servidor_prueba.hpp"

#include <httplib.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace descargar::prueba {

namespace {

double ahora() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The size check comes first because std::equal reads as many characters from b as a has. The
// casts are needed since tolower is undefined for negative values.
bool igual_sin_caja(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

Respuesta estado(int codigo) {
    Respuesta r;
    r.estado = codigo;
    return r;
}

Respuesta cuerpo(std::string datos, std::string tipo) {
    Respuesta r;
    r.cuerpo = std::move(datos);
    r.tipo = std::move(tipo);
    return r;
}

Respuesta redireccion(std::string a, int codigo) {
    Respuesta r;
    r.estado = codigo;
    r.ubicacion = std::move(a);
    return r;
}

// With a repeated header the first one logged is returned.
std::string Peticion::cabecera(const std::string& nombre) const {
    for (const auto& [k, v] : cabeceras)
        if (igual_sin_caja(k, nombre)) return v;
    return {};
}

struct ServidorPrueba::Estado {
    std::unique_ptr<httplib::Server> srv;
    std::thread hilo;
    int puerto = 0;
    bool https = false;

    // Guards the members declared below. Those above are set before the listening thread can use
    // them.
    mutable std::mutex m;
    std::condition_variable cv;
    bool parando = false;
    std::map<std::string, std::vector<Respuesta>> guiones;
    // Next step of each script. It keeps growing past the end, where servir holds it to the last
    // answer.
    std::map<std::string, std::size_t> usados;
    std::function<Respuesta(const Peticion&)> manejador;
    std::vector<Peticion> registro;
    std::size_t olvidadas = 0;  // requests logged before the last olvidar()
    int en_vuelo = 0, max_en_vuelo = 0;

    void arrancar() {
        // A request sitting out its demora occupies one of these threads, so the pool must be wide
        // enough for the requests a test sends at once.
        srv->new_task_queue = [] { return new httplib::ThreadPool(16); };
        srv->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { servir(req, res); });
        // Binding apart from listening makes the port known before the thread starts.
        puerto = srv->bind_to_any_port("127.0.0.1");
        if (puerto <= 0) throw std::runtime_error("servidor de prueba: no se pudo abrir un puerto en 127.0.0.1");
        hilo = std::thread([this] { srv->listen_after_bind(); });
        // The socket listens already; wait until the accept loop runs too.
        while (!srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void servir(const httplib::Request& req, httplib::Response& res) {
        Peticion p;
        p.camino = req.path;
        // Taken from the raw target, so escapes in the query stay as the client sent them.
        if (const auto q = req.target.find('?'); q != std::string::npos) p.consulta = req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) p.cabeceras.emplace_back(k, v);
        p.inicio = ahora();
        Respuesta r;
        std::size_t indice;
        std::function<Respuesta(const Peticion&)> f;
        {
            // Counting, logging and choosing share one locked section, so two simultaneous
            // requests for a path take different steps of its script.
            std::lock_guard lock(m);
            p.en_vuelo = ++en_vuelo;
            max_en_vuelo = std::max(max_en_vuelo, en_vuelo);
            // Position counted from the server's start: with 5 entries forgotten and 2 in the log
            // it is 7, stored at registro[2].
            indice = olvidadas + registro.size();
            registro.push_back(p);
            // A script without answers counts as no script and falls through to the handler.
            if (auto g = guiones.find(p.camino); g != guiones.end() && !g->second.empty()) {
                std::size_t& k = usados[p.camino];
                // With two answers, k = 0, 1, 2, 3 gives answers 0, 1, 1, 1.
                r = g->second[std::min(k, g->second.size() - 1)];
                ++k;
            } else if (manejador) {
                f = manejador;
            } else {
                r = estado(404);
            }
        }
        // Called on a copy and without the lock, so a handler may query this server without a
        // deadlock.
        if (f) r = f(p);
        if (r.demora > 0) {
            std::unique_lock lock(m);
            // The wait releases the mutex, and the request still counts as in flight.
            cv.wait_for(lock, std::chrono::duration<double>(r.demora), [&] { return parando; });
        }
        res.status = r.estado;
        for (const auto& [k, v] : r.cabeceras) res.set_header(k, v);
        if (!r.ubicacion.empty()) res.set_header("Location", r.ubicacion);
        if (r.anunciado > 0) {
            res.set_content_provider(r.anunciado, r.tipo,
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        } else if (r.cortada) {
            // httplib asks for the body after servir has returned and r is gone, so the provider
            // shares ownership of the text.
            auto datos = std::make_shared<std::string>(std::move(r.cuerpo));
            res.set_content_provider(datos->size(), r.tipo,
                                     [datos](std::size_t desde, std::size_t, httplib::DataSink& sink) {
                                         if (desde == 0) sink.write(datos->data(), datos->size() / 2);
                                         return false;  // closes the connection mid-body
                                     });
        } else {
            res.set_content(r.cuerpo, r.tipo);
        }
        std::lock_guard lock(m);
        --en_vuelo;
        // The entry is gone if olvidar() ran meanwhile. An index is used because the vector may
        // have moved its entries. The time is taken before httplib sends the answer.
        if (indice >= olvidadas) registro[indice - olvidadas].fin = ahora();
    }
};

ServidorPrueba::ServidorPrueba() : e_(std::make_unique<Estado>()) {
    e_->srv = std::make_unique<httplib::Server>();
    e_->arrancar();
}

ServidorPrueba::ServidorPrueba(const AutoridadPrueba& autoridad, const std::string& nombre)
    : e_(std::make_unique<Estado>()) {
    const ParPem par = autoridad.certificado(nombre);
    // These BIOs read par's memory in place, so par has to live until both PEM reads are done.
    BIO* bc = BIO_new_mem_buf(par.certificado.data(), static_cast<int>(par.certificado.size()));
    BIO* bk = BIO_new_mem_buf(par.clave.data(), static_cast<int>(par.clave.size()));
    X509* cert = PEM_read_bio_X509(bc, nullptr, nullptr, nullptr);
    EVP_PKEY* clave = PEM_read_bio_PrivateKey(bk, nullptr, nullptr, nullptr);
    BIO_free(bc);
    BIO_free(bk);
    // The server's context takes its own references.
    e_->srv = std::make_unique<httplib::SSLServer>(cert, clave);
    X509_free(cert);
    EVP_PKEY_free(clave);
    // Checked before arrancar, while there is no thread to join yet.
    if (!e_->srv->is_valid()) throw std::runtime_error("servidor de prueba: certificado no válido");
    e_->https = true;
    e_->arrancar();
}

// Waiting requests are woken before stop(); otherwise the join would last as long as their
// remaining demora.
ServidorPrueba::~ServidorPrueba() {
    {
        std::lock_guard lock(e_->m);
        e_->parando = true;
    }
    e_->cv.notify_all();
    e_->srv->stop();
    if (e_->hilo.joinable()) e_->hilo.join();
}

int ServidorPrueba::puerto() const { return e_->puerto; }

std::string ServidorPrueba::base() const {
    return std::string(e_->https ? "https" : "http") + "://127.0.0.1:" + std::to_string(e_->puerto);
}

// Setting a script again also restarts it from its first answer.
void ServidorPrueba::guion(const std::string& camino, std::vector<Respuesta> respuestas) {
    std::lock_guard lock(e_->m);
    e_->guiones[camino] = std::move(respuestas);
    e_->usados[camino] = 0;
}

void ServidorPrueba::manejador(std::function<Respuesta(const Peticion&)> f) {
    std::lock_guard lock(e_->m);
    e_->manejador = std::move(f);
}

std::vector<Peticion> ServidorPrueba::peticiones() const {
    std::lock_guard lock(e_->m);
    return e_->registro;
}

std::size_t ServidorPrueba::cuantas(const std::string& camino) const {
    std::lock_guard lock(e_->m);
    return static_cast<std::size_t>(std::count_if(e_->registro.begin(), e_->registro.end(),
                                                  [&](const Peticion& p) { return p.camino == camino; }));
}

int ServidorPrueba::max_en_vuelo() const {
    std::lock_guard lock(e_->m);
    return e_->max_en_vuelo;
}

// The maximum restarts from the requests still being served, not from zero. Adding to olvidadas
// keeps their old positions from pointing at newer entries.
void ServidorPrueba::olvidar() {
    std::lock_guard lock(e_->m);
    e_->olvidadas += e_->registro.size();
    e_->registro.clear();
    e_->max_en_vuelo = e_->en_vuelo;
}

}  // namespace descargar::prueba

// The one file that knows the HTTP library (libmicrohttpd, through its public interface): it
// reads, frames and times each request on one event thread and hands the frame plain values.
// Ours here: the deadlines that grow with a body, the peer share, the handler pool and its
// queue, and the upload written to disk as it arrives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "server/http.hpp"

namespace servidor {

namespace {

using Reloj = std::chrono::steady_clock;
constexpr auto NUNCA = Reloj::time_point::max();

// Handlers running at once: what each builds while it runs (the state of a 400-entry bank takes
// some 15 MB) times this bounds the memory of a flood of requests.
constexpr std::size_t MAX_MANEJADORES = 8;
// Requests waiting for a handler, at most; a new one past that answers the oldest waiting 503,
// so a flood of requests that are never read cannot keep the page's newest one waiting.
constexpr std::size_t MAX_EN_ESPERA = 2 * MAX_MANEJADORES;

// The time for `bytes` more: the frame's, plus a second per RITMO_SUBIDA bytes.
Reloj::time_point limite_para(Reloj::time_point desde, std::chrono::milliseconds plazo, std::size_t bytes) {
    return desde + plazo + std::chrono::milliseconds(bytes / (RITMO_SUBIDA / 1000));
}

struct Pedido;

// One connection, from the library's start notice to its close notice.
struct Conexion {
    MHD_socket fd = MHD_INVALID_SOCKET;
    std::string par;
    Reloj::time_point limite = NUNCA;  // cut when passed
    bool en_turno = false;             // counted in its peer's share: its request still arrives
    std::list<Conexion*>::iterator turno{};
};

enum class Fase { cabeceras, cuerpo, en_espera, lista };

// One request, from its request line to the library's completion notice; shared with the
// handler that serves it, which may outlive it.
struct Pedido {
    MHD_Connection* c = nullptr;
    Conexion* conexion = nullptr;
    std::string objetivo;
    Fase fase = Fase::cabeceras;
    Entrada entrada;
    std::size_t limite = 0;
    std::size_t recibidos = 0;
    Reloj::time_point desde{};
    std::string cuerpo;
    // An upload: its temporary file while it arrives, and whether a write failed.
    std::filesystem::path archivo;
    int fd = -1;
    std::string fallo;
    Respuesta respuesta;
    bool terminado = false;  // the library is done with it: never resume it again
    ~Pedido() {
        if (fd >= 0) ::close(fd);
        if (!archivo.empty()) {
            std::error_code ec;
            std::filesystem::remove(archivo, ec);
        }
    }
};
using PedidoPtr = std::shared_ptr<Pedido>;

// The file of an upload, mapped for reading.
class Mapa {
public:
    explicit Mapa(const std::filesystem::path& ruta) {
        const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw comun::ErrorArchivo("no se puede leer la subida " + ruta.string());
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            tam_ = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, tam_, PROT_READ, MAP_PRIVATE, fd, 0);
            datos_ = p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
        }
        ::close(fd);
        if (tam_ > 0 && !datos_) throw comun::ErrorArchivo("no se puede leer la subida " + ruta.string());
        if (datos_) ::madvise(const_cast<char*>(datos_), tam_, MADV_SEQUENTIAL);
    }
    ~Mapa() {
        if (datos_) ::munmap(const_cast<char*>(datos_), tam_);
    }
    Mapa(const Mapa&) = delete;
    Mapa& operator=(const Mapa&) = delete;
    std::string_view texto() const { return {datos_, tam_}; }

private:
    const char* datos_ = nullptr;
    std::size_t tam_ = 0;
};

void informar(const char* donde, std::exception_ptr e) {
    std::fprintf(stderr, "%s: %s\n", donde, comun::texto_fallo(e).c_str());
    std::fflush(stderr);
}

// Open files the process may hold: raised to the hard limit, so that thousands of idle local
// connections fit. The connection limit leaves room for the files and tasks of the program.
unsigned limite_conexiones() {
    static const unsigned limite = [] {
        rlimit r{};
        if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 512u;
        if (r.rlim_cur < r.rlim_max) {
            rlimit nuevo = r;
            nuevo.rlim_cur = std::min<rlim_t>(r.rlim_max, 1 << 16);
            if (::setrlimit(RLIMIT_NOFILE, &nuevo) == 0) r = nuevo;
        }
        const auto libres = r.rlim_cur > 1024 ? r.rlim_cur - 512 : r.rlim_cur / 2;
        return static_cast<unsigned>(std::clamp<rlim_t>(libres, 64, 16384));
    }();
    return limite;
}

}  // namespace

struct Servidor::Estado {
    explicit Estado(Marco m) : marco(std::move(m)) {}

    const Marco marco;
    MHD_socket escucha = MHD_INVALID_SOCKET;
    MHD_Daemon* demonio = nullptr;
    std::atomic<long> aceptadas{0}, cerradas{0};

    // Guards everything below; the library's thread, the handlers and the deadline thread share it.
    std::mutex m;
    std::condition_variable cv;        // work for the handlers, or a stop
    std::condition_variable cv_parada;  // a stop, for the serving and the deadline threads
    std::condition_variable cv_libre;  // a handler finished
    bool vivo = false;           // serving: a handler may resume its connection
    bool parado = false;         // a stop was asked for
    std::unordered_set<Conexion*> conexiones;
    std::map<std::string, std::list<Conexion*>> pares;
    std::deque<PedidoPtr> espera;
    std::unordered_set<Pedido*> suspendidos;  // waiting for or inside a handler
    std::size_t ocupados = 0;
    // Memory goes back to the system once the handlers are idle after a burst (several busy at
    // once, or a request left waiting) or an upload; not after the page's polls one by one, each
    // of which would only fault the same pages in again.
    bool devolver = false;

    // --- Under m.

    void salir_de_turno(Conexion& k) {
        if (!k.en_turno) return;
        auto it = pares.find(k.par);
        it->second.erase(k.turno);
        if (it->second.empty()) pares.erase(it);
        k.en_turno = false;
    }

    static void cortar(Conexion& k) {
        // Shut down, not closed: the library owns the descriptor, sees the end and closes it.
        ::shutdown(k.fd, SHUT_RDWR);
        k.limite = NUNCA;
    }

    // Hands a request back to the library with its reply.
    void reanudar(Pedido& p, Respuesta r) {
        if (!vivo || p.terminado) return;
        p.respuesta = std::move(r);
        p.fase = Fase::lista;
        suspendidos.erase(&p);
        MHD_resume_connection(p.c);
    }

    static Respuesta ocupado() { return {503, "application/json; charset=utf-8", "{}"}; }

    // --- On the library's thread.

    void empieza(MHD_Connection* c, void** contexto) {
        auto* k = new Conexion;
        if (const auto* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)) k->fd = i->connect_fd;
        if (const auto* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS); i && i->client_addr) {
            char texto[INET6_ADDRSTRLEN] = {};
            const auto* a = i->client_addr;
            if (a->sa_family == AF_INET &&
                ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, texto, sizeof texto))
                k->par = texto;
        }
        *contexto = k;
        ++aceptadas;
        std::lock_guard l(m);
        k->limite = Reloj::now() + marco.plazo_cabeceras;
        conexiones.insert(k);
        auto& turno = pares[k->par];
        while (!turno.empty() && turno.size() >= std::max<std::size_t>(marco.max_por_par, 1)) {
            Conexion* vieja = turno.front();
            turno.pop_front();
            vieja->en_turno = false;
            cortar(*vieja);
        }
        k->turno = turno.insert(turno.end(), k);
        k->en_turno = true;
    }

    void acaba(void** contexto) {
        auto* k = static_cast<Conexion*>(*contexto);
        if (!k) return;
        {
            std::lock_guard l(m);
            salir_de_turno(*k);
            conexiones.erase(k);
        }
        delete k;
        *contexto = nullptr;
        ++cerradas;
    }

    // The library is done with a request: answered, cut, or the server stops.
    void termina(void** contexto) {
        auto* p = static_cast<PedidoPtr*>(*contexto);
        if (!p) return;
        {
            std::lock_guard l(m);
            (*p)->terminado = true;
        }
        delete p;
        *contexto = nullptr;
    }

    MHD_Result responder(Pedido& p, Respuesta r) {
        if (p.conexion) {
            std::lock_guard l(m);
            salir_de_turno(*p.conexion);
            p.conexion->limite = limite_para(Reloj::now(), marco.plazo_cuerpo, r.cuerpo.size());
        }
        auto* cuerpo = new std::string(std::move(r.cuerpo));
        MHD_Response* resp = MHD_create_response_from_buffer_with_free_callback_cls(
            cuerpo->size(), cuerpo->data(), [](void* s) { delete static_cast<std::string*>(s); }, cuerpo);
        if (!resp) {
            delete cuerpo;
            return MHD_NO;
        }
        if (r.adjunto.empty()) {
            MHD_add_response_header(resp, "Cache-Control", "no-store");
            MHD_add_response_header(resp, "X-Frame-Options", "DENY");
        } else {
            MHD_add_response_header(resp, "Content-Disposition", ("attachment; filename=\"" + r.adjunto + "\"").c_str());
        }
        for (const auto& [nombre, valor] : r.cabeceras) MHD_add_response_header(resp, nombre.c_str(), valor.c_str());
        MHD_add_response_header(resp, "Connection", "close");
        MHD_add_response_header(resp, "Content-Type", r.tipo.c_str());
        const auto hecho = MHD_queue_response(p.c, static_cast<unsigned>(r.estado), resp);
        MHD_destroy_response(resp);
        return hecho;
    }

    // Suspends the connection until a handler has the reply; the oldest waiting request past
    // the queue's bound gets 503 at once.
    void esperar_manejador(const PedidoPtr& p) {
        if (p->conexion) {
            std::lock_guard l(m);
            salir_de_turno(*p->conexion);
            p->conexion->limite = NUNCA;
        }
        p->fase = Fase::en_espera;
        MHD_suspend_connection(p->c);
        std::lock_guard l(m);
        suspendidos.insert(p.get());
        espera.push_back(p);
        if (espera.size() > MAX_EN_ESPERA) {
            PedidoPtr viejo = std::move(espera.front());
            espera.pop_front();
            reanudar(*viejo, ocupado());
        }
        cv.notify_one();
    }

    MHD_Result primera(const PedidoPtr& pp, MHD_Connection* c, const char* metodo, const char* version) {
        Pedido& p = *pp;
        Llegada llegada{metodo, p.objetivo, version, {}, 0};
        MHD_get_connection_values_n(
            c, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* k, size_t nk, const char* v, size_t nv) {
                static_cast<Llegada*>(cls)->cabeceras.push_back({std::string(k, nk), std::string(v ? v : "", nv)});
                return MHD_YES;
            },
            &llegada);
        if (const auto* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE))
            llegada.bytes = i->header_size;
        auto leida = entrada_de(llegada);
        if (const int* estado = std::get_if<int>(&leida))
            return responder(p, {*estado, "application/json; charset=utf-8", "{}"});
        p.entrada = std::move(std::get<Entrada>(leida));
        if (auto r = rechazo(p.entrada, marco)) return responder(p, std::move(*r));
        if (p.entrada.metodo == "GET") {
            esperar_manejador(pp);
            return MHD_YES;
        }
        p.limite = limite_cuerpo(p.entrada);
        p.desde = Reloj::now();
        const std::size_t declarada = p.entrada.longitud ? std::stoull(*p.entrada.longitud) : 0;
        if (p.conexion) {
            std::lock_guard l(m);
            p.conexion->limite = limite_para(p.desde, marco.plazo_cuerpo, declarada);
        }
        if (p.limite == MAX_SUBIDA) {
            // Written as it arrives, beside the markets; a name the start-up sweep knows.
            try {
                auto carpeta = marco.carpeta_subidas.empty() ? std::filesystem::temp_directory_path() : marco.carpeta_subidas;
                std::filesystem::create_directories(carpeta);
                p.archivo = comun::nombre_temporal(carpeta / "subida.csv");
                p.fd = ::open(p.archivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (p.fd < 0) {
                    p.fallo = "no se puede escribir " + p.archivo.string() + ": " + std::strerror(errno);
                    p.archivo.clear();
                }
            } catch (const std::exception& ex) {
                p.fallo = ex.what();
            }
        }
        p.fase = Fase::cuerpo;
        return MHD_YES;
    }

    MHD_Result trozo(Pedido& p, const char* datos, std::size_t n) {
        p.recibidos += n;
        // Past its limit, a body is cut: nothing of it runs.
        if (p.recibidos > p.limite) return MHD_NO;
        if (p.entrada.troceado && p.conexion) {
            std::lock_guard l(m);
            p.conexion->limite = limite_para(p.desde, marco.plazo_cuerpo, p.recibidos);
        }
        if (p.limite != MAX_SUBIDA) {
            p.cuerpo.append(datos, n);
            return MHD_YES;
        }
        while (n > 0 && p.fd >= 0) {
            const ssize_t k = ::write(p.fd, datos, n);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                p.fallo = "no se pudo escribir " + p.archivo.string() + ": " + std::strerror(errno);
                ::close(p.fd);
                p.fd = -1;
                break;
            }
            datos += k;
            n -= static_cast<std::size_t>(k);
        }
        return MHD_YES;
    }

    MHD_Result llamada(MHD_Connection* c, const char* metodo, const char* version, const char* datos,
                       size_t* tam, void** contexto) {
        auto* pp = static_cast<PedidoPtr*>(*contexto);
        if (!pp) return MHD_NO;
        Pedido& p = **pp;
        switch (p.fase) {
            case Fase::cabeceras:
                p.c = c;
                if (const auto* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
                    p.conexion = static_cast<Conexion*>(i->socket_context);
                return primera(*pp, c, metodo, version);
            case Fase::cuerpo:
                if (*tam > 0) {
                    const auto n = *tam;
                    *tam = 0;
                    return trozo(p, datos, n);
                }
                if (p.fd >= 0) {
                    ::close(p.fd);
                    p.fd = -1;
                }
                esperar_manejador(*pp);
                return MHD_YES;
            case Fase::en_espera:
                return MHD_YES;
            case Fase::lista:
                return responder(p, std::move(p.respuesta));
        }
        return MHD_NO;
    }

    // --- On a handler's thread.

    Respuesta servir(Pedido& p) {
        if (p.entrada.metodo == "GET")
            return filtrar(p.entrada, marco).value_or(Respuesta{500, "application/json; charset=utf-8", "{}"});
        if (p.limite != MAX_SUBIDA) return atender(p.entrada, marco, [&](std::size_t) { return std::move(p.cuerpo); });
        std::optional<Mapa> mapa;
        return importar_subida(p.entrada, marco, [&] {
            if (!p.fallo.empty()) throw comun::ErrorArchivo(p.fallo);
            return mapa.emplace(p.archivo).texto();
        });
    }

    void manejador() {
        std::unique_lock l(m);
        for (;;) {
            cv.wait(l, [&] { return parado || !espera.empty(); });
            if (espera.empty()) return;
            PedidoPtr p = std::move(espera.front());
            espera.pop_front();
            ++ocupados;
            if (ocupados >= 3 || !espera.empty() || p->limite == MAX_SUBIDA) devolver = true;
            l.unlock();
            Respuesta r;
            try {
                r = servir(*p);
            } catch (...) {
                informar(p->entrada.metodo.c_str(), std::current_exception());
                r = {500, "application/json; charset=utf-8", "{}"};
            }
            // The upload's file goes as soon as the import is done with it.
            if (!p->archivo.empty()) {
                std::error_code ec;
                std::filesystem::remove(p->archivo, ec);
                p->archivo.clear();
            }
            l.lock();
            --ocupados;
            cv_libre.notify_all();
            reanudar(*p, std::move(r));
            p.reset();
            if (devolver && ocupados == 0 && espera.empty()) {
                devolver = false;
                l.unlock();
                ::malloc_trim(0);
                l.lock();
            }
        }
    }

    // Cuts the connections whose time is up, however often a byte arrives.
    void vigilar() {
        std::unique_lock l(m);
        while (!parado) {
            cv_parada.wait_for(l, std::chrono::milliseconds(50));
            const auto ahora = Reloj::now();
            for (Conexion* k : conexiones)
                if (k->limite < ahora) {
                    salir_de_turno(*k);
                    cortar(*k);
                }
        }
    }
};

Servidor::Servidor(Marco marco) : e_(std::make_shared<Estado>(std::move(marco))) {
    // Answers and uploads are large and short-lived. Once one large block is freed the allocator
    // raises its thresholds for good, and from then on such blocks stay in the per-thread arenas;
    // fixed thresholds keep them mapped apart and returned when freed.
    static std::once_flag umbral;
    std::call_once(umbral, [] { ::mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
    limite_conexiones();
}

Servidor::~Servidor() {
    parar();
    // Once handed to the library, the listening socket is the library's to close.
    if (e_->escucha != MHD_INVALID_SOCKET && !e_->demonio) ::close(e_->escucha);
}

int Servidor::enlazar(int puerto) {
    // Address reuse for a quick restart, but never SO_REUSEPORT: a taken port must fail to bind.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    int si = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, SOMAXCONN) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo) != 0) {
        ::close(s);
        return -1;
    }
    e_->escucha = s;
    return ntohs(a.sin_port);
}

void Servidor::servir() {
    auto& e = *e_;
    const auto segundos = [](std::chrono::milliseconds t) {
        return static_cast<unsigned>(std::max<long long>(1, (t.count() + 999) / 1000));
    };
    {
        std::unique_lock l(e.m);
        if (e.parado || e.escucha == MHD_INVALID_SOCKET) return;
        MHD_AccessHandlerCallback llamada = [](void* cls, MHD_Connection* c, const char*, const char* metodo,
                                               const char* version, const char* datos, size_t* tam, void** contexto) {
            return static_cast<Estado*>(cls)->llamada(c, metodo, version, datos, tam, contexto);
        };
        using Aviso = void (*)(void*, MHD_Connection*, void**, MHD_ConnectionNotificationCode);
        Aviso aviso = [](void* cls, MHD_Connection* c, void** contexto, MHD_ConnectionNotificationCode que) {
            if (que == MHD_CONNECTION_NOTIFY_STARTED)
                static_cast<Estado*>(cls)->empieza(c, contexto);
            else
                static_cast<Estado*>(cls)->acaba(contexto);
        };
        using Fin = void (*)(void*, MHD_Connection*, void**, MHD_RequestTerminationCode);
        Fin fin = [](void* cls, MHD_Connection*, void** contexto, MHD_RequestTerminationCode) {
            static_cast<Estado*>(cls)->termina(contexto);
        };
        // The raw target as sent, before the library decodes it: the frame reads it itself.
        using Uri = void* (*)(void*, const char*, MHD_Connection*);
        Uri uri = [](void*, const char* objetivo, MHD_Connection*) -> void* {
            auto p = std::make_shared<Pedido>();
            p->objetivo = objetivo ? objetivo : "";
            return new PedidoPtr(std::move(p));
        };
        const auto tope = std::max(e.marco.plazo_cabeceras, e.marco.plazo_cuerpo);
        e.demonio = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, llamada, &e,
            MHD_OPTION_LISTEN_SOCKET, e.escucha, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_CONNECTION_LIMIT,
            limite_conexiones(), MHD_OPTION_CONNECTION_TIMEOUT, segundos(tope), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
            static_cast<size_t>(2 * MAX_CABECERA), MHD_OPTION_NOTIFY_CONNECTION, aviso, &e,
            MHD_OPTION_NOTIFY_COMPLETED, fin, &e, MHD_OPTION_URI_LOG_CALLBACK, uri, &e, MHD_OPTION_END);
        if (!e.demonio) {
            std::fprintf(stderr, "servidor: no se pudo arrancar el servidor HTTP\n");
            return;
        }
        e.vivo = true;
    }
    std::vector<std::thread> hilos;
    for (std::size_t i = 0; i < MAX_MANEJADORES; ++i) hilos.emplace_back([c = e_] { c->manejador(); });
    std::thread vigia([&e] { e.vigilar(); });
    {
        std::unique_lock l(e.m);
        e.cv_parada.wait(l, [&] { return e.parado; });
    }
    // New connections are refused from here on; those under way get a moment to be answered.
    if (const MHD_socket s = MHD_quiesce_daemon(e.demonio); s != MHD_INVALID_SOCKET) ::close(s);
    for (const auto fin = Reloj::now() + std::chrono::seconds(1); Reloj::now() < fin;) {
        const auto* i = MHD_get_daemon_info(e.demonio, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
        if (!i || i->num_connections == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::unique_lock l(e.m);
        // The library stops only with no connection suspended: those still waiting for a
        // handler, or inside one, are answered 503 now.
        e.espera.clear();
        for (Pedido* p : std::vector<Pedido*>(e.suspendidos.begin(), e.suspendidos.end())) e.reanudar(*p, Estado::ocupado());
        e.suspendidos.clear();
        e.vivo = false;
    }
    e.cv.notify_all();
    MHD_stop_daemon(e.demonio);
    vigia.join();
    // Handlers get a moment to finish; a broker wait is not held for. Each shares the server's
    // state, which lives on until the last of them ends.
    std::unique_lock l(e.m);
    e.cv_libre.wait_for(l, std::chrono::seconds(1), [&] { return e.ocupados == 0; });
    l.unlock();
    for (auto& h : hilos) h.detach();
}

void Servidor::parar() {
    {
        std::lock_guard l(e_->m);
        e_->parado = true;
    }
    e_->cv.notify_all();
    e_->cv_parada.notify_all();
}

long Servidor::aceptadas() const { return e_->aceptadas; }

long Servidor::cerradas() const { return e_->cerradas; }

}  // namespace servidor

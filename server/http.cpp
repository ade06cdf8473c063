// The one file that knows the HTTP library.
#include "server/http.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <list>
#include <string_view>
#include <mutex>
#include <thread>

#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "common/utf8.hpp"
#include "server/textos.hpp"

namespace servidor {

std::string Peticion::param(const std::string& nombre, std::string defecto) const {
    auto it = consulta.find(nombre);
    return it == consulta.end() ? defecto : it->second;
}

namespace {

Respuesta json_vacio(int estado) { return {estado, textos::TIPO_JSON, textos::VACIO}; }

Respuesta resultado(int estado, const Resultado& r, bool ascii) {
    auto estilo = comun::EstiloJson::respuesta();
    estilo.ascii = ascii;
    Json j = Json::object();
    j["ok"] = r.ok;
    j["texto"] = r.texto;
    return {estado, textos::TIPO_JSON, comun::escribir_json(j, estilo)};
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string descodificar(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return utf8_saneado(out);
}

// Whole decimal number, nothing else around it.
std::optional<std::size_t> numero(const std::string& s) {
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return n;
}

void informar(const std::string& donde, std::exception_ptr e) {
    std::fprintf(stderr, "%s: %s\n", donde.c_str(), comun::texto_fallo(e).c_str());
    std::fflush(stderr);
}

Respuesta servir_get(const Entrada& e, const Marco& m) {
    const auto camino = camino_de(e.objetivo);
    for (const auto& ruta : m.rutas) {
        if (ruta.camino != camino) continue;
        if (ruta.con_token && !token_valido(e.token, m.token)) return json_vacio(403);
        if (!ruta.manejar) return json_vacio(404);
        return ruta.manejar(Peticion{camino, consulta_de(e.objetivo), {}});
    }
    return json_vacio(404);
}

Resultado servir_accion(const Entrada& e, const Marco& m, const LectorCuerpo& leer) {
    try {
        std::size_t n = 0;
        if (e.longitud) {
            auto v = numero(*e.longitud);
            if (!v) throw comun::ErrorValor("Content-Length no es un número: " + *e.longitud);
            n = *v;
        }
        auto d = comun::leer_json(a_utf8(leer(std::min(n, MAX_ACCION))));
        if (!d.is_object()) throw comun::ErrorValor("la petición no es un objeto JSON");
        return m.accion(d);
    } catch (...) {
        return {false, comun::cortar_utf8(textos::ERROR + comun::texto_fallo(std::current_exception()), 200)};
    }
}

Resultado servir_importar(const Entrada& e, const Marco& m, const LectorCuerpo& leer) {
    auto consulta = consulta_de(e.objetivo);
    auto param = [&](const char* k, const char* defecto) {
        auto it = consulta.find(k);
        return it == consulta.end() ? std::string(defecto) : it->second;
    };
    try {
        auto texto = utf8_saneado(leer(e.longitud ? numero(*e.longitud).value_or(0) : 0));
        return m.importar(texto, param("clase", ""), param("sim", ""), param("velas", ""), param("zona", "UTC"));
    } catch (...) {
        return {false,
                comun::cortar_utf8(textos::ERROR_IMPORTAR + comun::texto_fallo(std::current_exception()), 200)};
    }
}

}  // namespace

std::string camino_de(std::string_view objetivo) {
    objetivo = objetivo.substr(0, objetivo.find('#'));
    objetivo = objetivo.substr(0, objetivo.find('?'));
    auto barra = objetivo.rfind('/');
    auto punto = objetivo.find(';', barra == std::string_view::npos ? 0 : barra);
    return std::string(objetivo.substr(0, punto));
}

std::map<std::string, std::string> consulta_de(std::string_view objetivo) {
    std::map<std::string, std::string> out;
    objetivo = objetivo.substr(0, objetivo.find('#'));
    auto q = objetivo.find('?');
    if (q == std::string_view::npos) return out;
    auto resto = objetivo.substr(q + 1);
    while (!resto.empty()) {
        auto fin = resto.find('&');
        auto par = resto.substr(0, fin);
        resto = fin == std::string_view::npos ? std::string_view{} : resto.substr(fin + 1);
        auto igual = par.find('=');
        if (igual == std::string_view::npos || igual + 1 == par.size()) continue;
        out.try_emplace(descodificar(par.substr(0, igual)), descodificar(par.substr(igual + 1)));
    }
    return out;
}

std::string utf8_saneado(std::string_view b) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0;
    auto cont = [&](std::size_t k) { return k < b.size() && (static_cast<unsigned char>(b[k]) & 0xC0) == 0x80; };
    while (i < b.size()) {
        auto c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t largo = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        std::size_t k = 1;
        if (largo) {
            // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
            auto c1 = i + 1 < b.size() ? static_cast<unsigned char>(b[i + 1]) : 0;
            int lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
            int hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
            if (i + 1 < b.size() && c1 >= lo && c1 <= hi) {
                k = 2;
                while (k < largo && cont(i + k)) ++k;
            }
        }
        if (largo && k == largo) {
            out.append(b.substr(i, k));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += k;
    }
    return out;
}

std::string a_utf8(std::string_view b) {
    auto u = [&](std::size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0xFFu; };
    int ancho = 1;
    bool grande = false;
    std::size_t salto = 0;
    if (b.size() >= 4 && u(0) == 0 && u(1) == 0 && u(2) == 0xFE && u(3) == 0xFF) {
        ancho = 4, grande = true, salto = 4;
    } else if (b.size() >= 4 && u(0) == 0xFF && u(1) == 0xFE && u(2) == 0 && u(3) == 0) {
        ancho = 4, salto = 4;
    } else if (u(0) == 0xFE && u(1) == 0xFF) {
        ancho = 2, grande = true, salto = 2;
    } else if (u(0) == 0xFF && u(1) == 0xFE) {
        ancho = 2, salto = 2;
    } else if (u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
        return std::string(b.substr(3));
    } else if (b.size() >= 4) {
        if (u(0) == 0) ancho = u(1) ? 2 : 4, grande = true;
        else if (u(1) == 0) ancho = u(2) || u(3) ? 2 : 4;
    } else if (b.size() == 2) {
        if (u(0) == 0) ancho = 2, grande = true;
        else if (u(1) == 0) ancho = 2;
    }
    if (ancho == 1) return std::string(b);
    b.remove_prefix(salto);
    if (b.size() % ancho) throw comun::ErrorValor("cuerpo UTF-" + std::to_string(ancho * 8) + " truncado");
    auto unidad = [&](std::size_t i) {
        char32_t v = 0;
        for (int k = 0; k < ancho; ++k) {
            char32_t byte = static_cast<unsigned char>(b[i + (grande ? k : ancho - 1 - k)]);
            v = (v << 8) | byte;
        }
        return v;
    };
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += ancho) {
        char32_t cp = unidad(i);
        if (ancho == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 2 < b.size()) {
            char32_t bajo = unidad(i + 2);
            if (bajo >= 0xDC00 && bajo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (bajo - 0xDC00);
                i += 2;
            }
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) throw comun::ErrorValor("cuerpo con un carácter no válido");
        comun::anexar_utf8(out, cp);
    }
    return out;
}

// The whole value must match. Through a socket the HTTP library has already cut the blanks around
// header values and keeps no raw copy, so "127.0.0.1:8750 " arrives here as "127.0.0.1:8750".
bool host_local(const std::optional<std::string>& host, int puerto) {
    if (!host) return false;
    auto p = std::to_string(puerto);
    return *host == "127.0.0.1:" + p || *host == "localhost:" + p;
}

bool token_valido(const std::optional<std::string>& dado, const std::string& token) {
    if (!dado || dado->empty() || token.empty() || dado->size() != token.size()) return false;
    unsigned char diferencia = 0;
    for (std::size_t i = 0; i < token.size(); ++i) diferencia |= static_cast<unsigned char>((*dado)[i] ^ token[i]);
    return diferencia == 0;
}

std::optional<Respuesta> filtrar(const Entrada& e, const Marco& m) {
    try {
        if (e.metodo != "GET" && e.metodo != "POST") return json_vacio(501);
        if (e.metodo == "GET") {
            if (!host_local(e.host, m.puerto)) return json_vacio(403);
            return servir_get(e, m);
        }
        if (!host_local(e.host, m.puerto) || !token_valido(e.token, m.token))
            return resultado(403, {false, textos::RECHAZADA}, true);
        auto camino = camino_de(e.objetivo);
        if (camino == "/api/importar") {
            if (e.longitud && numero(*e.longitud).value_or(0) > MAX_SUBIDA)
                return resultado(200, {false, textos::GRANDE}, false);
            return std::nullopt;
        }
        if (camino == "/api/accion") return std::nullopt;
        return json_vacio(404);
    } catch (...) {
        informar(e.metodo + " " + camino_de(e.objetivo), std::current_exception());
        return json_vacio(500);
    }
}

Respuesta atender(const Entrada& e, const Marco& m, const LectorCuerpo& leer) {
    if (auto r = filtrar(e, m)) return *r;
    try {
        if (camino_de(e.objetivo) == "/api/importar") return resultado(200, servir_importar(e, m, leer), false);
        return resultado(200, servir_accion(e, m, leer), false);
    } catch (...) {
        informar(e.metodo + " " + camino_de(e.objetivo), std::current_exception());
        return json_vacio(500);
    }
}

// One detached thread per connection, up to a generous bound; the broker routes block a
// thread for up to 40 s, so a fixed pool would starve the page.
class HiloPorConexion : public httplib::TaskQueue {
public:
    static constexpr int MAX_HILOS = 256;

    void enqueue(std::function<void()> fn) override {
        auto c = cuenta_;
        {
            std::unique_lock l(c->m);
            c->cv.wait(l, [&] { return c->vivos < MAX_HILOS; });
            ++c->vivos;
        }
        std::thread([c, fn = std::move(fn)] {
            try {
                fn();
            } catch (...) {
                informar("conexión", std::current_exception());
            }
            std::lock_guard l(c->m);
            --c->vivos;
            c->cv.notify_all();
        }).detach();
    }
    // Live connections get a moment to finish; a broker wait is not held for.
    void shutdown() override {
        std::unique_lock l(cuenta_->m);
        cuenta_->cv.wait_for(l, std::chrono::seconds(1), [&] { return cuenta_->vivos == 0; });
    }

private:
    struct Cuenta {
        std::mutex m;
        std::condition_variable cv;
        int vivos = 0;
    };
    std::shared_ptr<Cuenta> cuenta_ = std::make_shared<Cuenta>();
};

namespace {

using Reloj = std::chrono::steady_clock;

class Recepcion;

// One connection while its request arrives: its socket and peer, the time limit of its reads,
// and whether it still counts in its peer's share (guarded by the Recepcion's mutex).
struct Conexion {
    socket_t sock;
    std::string par;
    int puerto_par = 0;
    Reloj::time_point limite;
    std::chrono::milliseconds plazo_cuerpo;
    // Shared: a connection thread may outlive the server that started it.
    std::shared_ptr<Recepcion> recepcion;
    bool en_cuota = false;
    // The request line and headers as they came, up to their blank line: the library trims
    // header values, and the Host check compares the value as sent.
    std::string cabecera_cruda;
    bool cabecera_entera = false;
};

// The connections of each peer still delivering their request, oldest first.
class Recepcion {
public:
    void entrar(Conexion& c, std::size_t max) {
        std::lock_guard l(m_);
        auto& lista = pares_[c.par];
        while (!lista.empty() && lista.size() >= std::max<std::size_t>(max, 1)) {
            // Shut down, not closed: its own thread still owns the descriptor and closes it.
            Conexion* vieja = lista.front();
            lista.pop_front();
            vieja->en_cuota = false;
            ::shutdown(vieja->sock, SHUT_RDWR);
        }
        lista.push_back(&c);
        c.en_cuota = true;
    }
    void salir(Conexion& c) {
        std::lock_guard l(m_);
        if (!c.en_cuota) return;
        c.en_cuota = false;
        auto it = pares_.find(c.par);
        if (it == pares_.end()) return;
        it->second.remove(&c);
        if (it->second.empty()) pares_.erase(it);
    }

private:
    std::mutex m_;
    std::map<std::string, std::list<Conexion*>> pares_;
};

// The connection this thread serves, for the handlers that move its time limit.
thread_local Conexion* conexion_actual = nullptr;
constexpr std::size_t MAX_CABECERA_CRUDA = 64 * 1024;

// The request is in: the connection leaves its peer's share; what is still read (a body the
// frame did not want) gets the body's time.
void peticion_recibida() {
    auto* c = conexion_actual;
    if (!c) return;
    if (c->recepcion) c->recepcion->salir(*c);
    c->limite = std::min(c->limite, Reloj::now() + c->plazo_cuerpo);
}

// The headers are in and a body of `n` bytes is to be read: its own time limit.
void cabeceras_recibidas(std::size_t n) {
    if (auto* c = conexion_actual)
        c->limite = Reloj::now() + c->plazo_cuerpo + std::chrono::seconds(n / RITMO_SUBIDA);
}

// A socket read and written with the library's waits per call, every read also bounded by the
// connection's time limit.
class Flujo final : public httplib::Stream {
public:
    Flujo(Conexion& c, std::chrono::milliseconds espera_lectura, std::chrono::milliseconds espera_escritura)
        : c_(c), espera_lectura_(espera_lectura), espera_escritura_(espera_escritura) {}

    bool is_readable() const override { return ini_ < fin_ || listo(POLLIN); }
    bool is_writable() const override { return listo(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (ini_ == fin_) {
            if (!listo(POLLIN)) return -1;
            ssize_t n;
            do n = ::recv(c_.sock, buf_, sizeof buf_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            ini_ = 0;
            fin_ = static_cast<std::size_t>(n);
        }
        std::size_t k = std::min(size, fin_ - ini_);
        std::memcpy(ptr, buf_ + ini_, k);
        ini_ += k;
        if (!c_.cabecera_entera) {
            const std::size_t desde = c_.cabecera_cruda.size() < 3 ? 0 : c_.cabecera_cruda.size() - 3;
            c_.cabecera_cruda.append(ptr, k);
            if (auto fin = c_.cabecera_cruda.find("\r\n\r\n", desde); fin != std::string::npos) {
                c_.cabecera_cruda.resize(fin + 2);
                c_.cabecera_entera = true;
            } else if (c_.cabecera_cruda.size() > MAX_CABECERA_CRUDA) {
                // The library refuses headers this long on its own.
                c_.cabecera_cruda.clear();
                c_.cabecera_entera = true;
            }
        }
        return static_cast<ssize_t>(k);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!listo(POLLOUT)) return -1;
        ssize_t n;
        do n = ::send(c_.sock, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.par;
        port = c_.puerto_par;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_in a{};
        socklen_t largo = sizeof a;
        ip.clear();
        port = 0;
        if (::getsockname(c_.sock, reinterpret_cast<sockaddr*>(&a), &largo) != 0) return;
        char texto[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &a.sin_addr, texto, sizeof texto)) ip = texto;
        port = ntohs(a.sin_port);
    }
    socket_t socket() const override { return c_.sock; }

private:
    // Whether the socket is ready for `evento` within the wait (reads: never past the limit).
    bool listo(short evento) const {
        const bool lectura = evento == POLLIN;
        const auto fin = Reloj::now() + (lectura ? espera_lectura_ : espera_escritura_);
        for (;;) {
            auto hasta = lectura ? std::min(fin, c_.limite) : fin;
            auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(hasta - Reloj::now()).count();
            if (queda <= 0) return false;
            pollfd p{c_.sock, evento, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(queda, 1000000)));
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    }

    Conexion& c_;
    std::chrono::milliseconds espera_lectura_, espera_escritura_;
    char buf_[4096];
    std::size_t ini_ = 0, fin_ = 0;
};

std::chrono::milliseconds espera(time_t s, time_t us) {
    return std::chrono::seconds(s) + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(us));
}

// The library's server with one request per connection read through Flujo, under the frame's
// time limits and peer shares.
class ServidorHttp final : public httplib::Server {
public:
    explicit ServidorHttp(const Marco& m) : marco_(m) {}
    // The library listens with a backlog of 5: a burst of connections would fill it and the
    // page's connection would wait for a retry of its handshake. Listening again resizes it.
    void cola_amplia() { ::listen(svr_sock_, SOMAXCONN); }
    // Closes the listening socket, also before listening has begun (the library's stop() does
    // nothing until then): a stop asked for during start-up ends servir() as soon as it starts.
    void cerrar_escucha() {
        socket_t s = svr_sock_.exchange(INVALID_SOCKET);
        if (s == INVALID_SOCKET) return;
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        Conexion c{sock, {}, 0, Reloj::now() + marco_.plazo_cabeceras, marco_.plazo_cuerpo, recepcion_, false, {}, false};
        sockaddr_in a{};
        socklen_t largo = sizeof a;
        if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &largo) == 0) {
            char texto[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &a.sin_addr, texto, sizeof texto)) c.par = texto;
            c.puerto_par = ntohs(a.sin_port);
        }
        recepcion_->entrar(c, marco_.max_por_par);
        conexion_actual = &c;
        struct Cierre {
            Conexion& c;
            ~Cierre() {
                conexion_actual = nullptr;
                c.recepcion->salir(c);
                ::shutdown(c.sock, SHUT_RDWR);
                ::close(c.sock);
            }
        } cierre{c};
        Flujo flujo(c, espera(read_timeout_sec_, read_timeout_usec_), espera(write_timeout_sec_, write_timeout_usec_));
        bool cerrada = false;
        return process_request(flujo, true, cerrada, nullptr);
    }

    const Marco& marco_;
    std::shared_ptr<Recepcion> recepcion_ = std::make_shared<Recepcion>();
};

}  // namespace

struct Servidor::Estado {
    Marco marco;
    ServidorHttp srv{marco};
};

namespace {

std::optional<std::string> cabecera(const httplib::Request& req, const char* nombre) {
    if (!req.has_header(nombre)) return std::nullopt;
    return req.get_header_value(nombre);
}

// The Host value as the client sent it: after the colon and the blanks that follow it, up to
// the line's end, trailing blanks kept. Nothing when the request had no Host line or its raw
// headers were not kept.
std::optional<std::string> host_crudo() {
    const Conexion* c = conexion_actual;
    if (!c || !c->cabecera_entera || c->cabecera_cruda.empty()) return std::nullopt;
    const std::string& t = c->cabecera_cruda;
    for (std::size_t i = t.find("\r\n"); i != std::string::npos && i + 2 < t.size(); i = t.find("\r\n", i + 2)) {
        const std::size_t ini = i + 2, fin = t.find("\r\n", ini);
        const std::string_view linea(t.data() + ini, (fin == std::string::npos ? t.size() : fin) - ini);
        if (linea.size() < 5) continue;
        bool es_host = true;
        for (std::size_t k = 0; k < 4; ++k) es_host = es_host && std::tolower(static_cast<unsigned char>(linea[k])) == "host"[k];
        if (!es_host || linea[4] != ':') continue;
        std::size_t v = 5;
        while (v < linea.size() && (linea[v] == ' ' || linea[v] == '\t')) ++v;
        return std::string(linea.substr(v));
    }
    return std::nullopt;
}

Entrada entrada_de(const httplib::Request& req) {
    std::optional<std::string> host = cabecera(req, "Host");
    if (host) {
        if (auto crudo = host_crudo()) host = std::move(crudo);
    }
    return {req.method, req.target, std::move(host), cabecera(req, "X-Token"), cabecera(req, "Content-Length")};
}

void enviar(httplib::Response& res, const Respuesta& r) {
    res.status = r.estado;
    res.set_content(r.cuerpo, r.tipo);
    if (!r.adjunto.empty()) {
        res.headers.erase("Cache-Control");
        res.headers.erase("X-Frame-Options");
        res.set_header("Content-Disposition", "attachment; filename=\"" + r.adjunto + "\"");
    }
}

}  // namespace

Servidor::Servidor(Marco marco) : e_(std::make_unique<Estado>(std::move(marco))) {
    auto& srv = e_->srv;
    srv.new_task_queue = [] { return new HiloPorConexion; };
    srv.set_default_headers({{"Cache-Control", "no-store"}, {"X-Frame-Options", "DENY"}});
    srv.set_keep_alive_max_count(1);
    srv.set_payload_max_length(MAX_SUBIDA);
    // Address reuse for a quick restart, but never SO_REUSEPORT: a taken port must fail to bind.
    srv.set_socket_options([](socket_t s) {
        int si = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    });
    srv.set_logger([](const httplib::Request&, const httplib::Response&) {});
    srv.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        informar(req.method + " " + camino_de(req.target), ep);
        res.headers.erase("EXCEPTION_WHAT");
        enviar(res, json_vacio(500));
    });
    // The library's own refusals (bad request line, 413) still get a JSON body.
    srv.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) res.set_content(textos::VACIO, textos::TIPO_JSON);
    });
    auto* estado = e_.get();
    srv.set_pre_routing_handler([estado](const httplib::Request& req, httplib::Response& res) {
        auto e = entrada_de(req);
        auto r = filtrar(e, estado->marco);
        if (!r) {
            cabeceras_recibidas(std::min(e.longitud ? numero(*e.longitud).value_or(0) : 0, MAX_SUBIDA));
            return httplib::Server::HandlerResponse::Unhandled;
        }
        peticion_recibida();
        enviar(res, *r);
        return httplib::Server::HandlerResponse::Handled;
    });
    srv.Post(".*", [estado](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& lector) {
        auto leer = [&](std::size_t n) {
            std::string cuerpo;
            if (n == 0) return cuerpo;
            lector([&](const char* datos, std::size_t largo) {
                cuerpo.append(datos, std::min(largo, n - cuerpo.size()));
                return cuerpo.size() < n;
            });
            peticion_recibida();
            return cuerpo;
        };
        enviar(res, atender(entrada_de(req), estado->marco, leer));
        peticion_recibida();
    });
}

Servidor::~Servidor() = default;

int Servidor::enlazar(int puerto) {
    int r = puerto == 0 ? e_->srv.bind_to_any_port("127.0.0.1")
                        : (e_->srv.bind_to_port("127.0.0.1", puerto) ? puerto : -1);
    if (r > 0) e_->srv.cola_amplia();
    return r;
}

void Servidor::servir() { e_->srv.listen_after_bind(); }

void Servidor::parar() { e_->srv.cerrar_escucha(); }

}  // namespace servidor

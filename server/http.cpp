// The one file that knows the HTTP library.
#include "server/http.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <malloc.h>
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

Resultado servir_accion(const Entrada& e, const Marco& m, const std::string& cuerpo) {
    try {
        if (e.longitud && !numero(*e.longitud))
            throw comun::ErrorValor("Content-Length no es un número: " + *e.longitud);
        auto d = comun::leer_json(a_utf8(std::string_view(cuerpo).substr(0, MAX_ACCION)));
        if (!d.is_object()) throw comun::ErrorValor("la petición no es un objeto JSON");
        return m.accion(d);
    } catch (...) {
        return {false, comun::cortar_utf8(textos::ERROR + comun::texto_fallo(std::current_exception()), 200)};
    }
}

Resultado servir_importar(const Entrada& e, const Marco& m, const std::string& cuerpo) {
    if (cuerpo.size() > MAX_SUBIDA) return {false, textos::GRANDE};
    auto consulta = consulta_de(e.objetivo);
    auto param = [&](const char* k, const char* defecto) {
        auto it = consulta.find(k);
        return it == consulta.end() ? std::string(defecto) : it->second;
    };
    try {
        return m.importar(utf8_saneado(cuerpo), param("clase", ""), param("sim", ""), param("velas", ""),
                          param("zona", "UTC"));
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
        // The whole body before any handler: a cut upload must never replace a market.
        const bool subida = camino_de(e.objetivo) == "/api/importar";
        std::string cuerpo;
        try {
            cuerpo = leer(subida ? MAX_SUBIDA : MAX_ACCION);
        } catch (const CuerpoCortado& c) {
            return json_vacio(c.agotado ? 408 : 400);
        }
        if (subida) return resultado(200, servir_importar(e, m, cuerpo), false);
        return resultado(200, servir_accion(e, m, cuerpo), false);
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
    // Memory goes back to the system once a burst of this many connections is down to the page's few.
    static constexpr int PICO_RECOGIDA = 8;

    void enqueue(std::function<void()> fn) override {
        auto c = cuenta_;
        {
            std::unique_lock l(c->m);
            c->cv.wait(l, [&] { return c->vivos < MAX_HILOS; });
            c->pico = std::max(c->pico, ++c->vivos);
        }
        std::thread([c, fn = std::move(fn)] {
            try {
                fn();
            } catch (...) {
                informar("conexión", std::current_exception());
            }
            bool recoger = false;
            {
                std::lock_guard l(c->m);
                recoger = --c->vivos <= 2 && c->pico >= PICO_RECOGIDA;
                if (recoger) c->pico = 0;
                c->cv.notify_all();
            }
            // After a burst, the memory its threads freed goes back to the system: the
            // allocator keeps it in per-thread arenas otherwise.
            if (recoger) ::malloc_trim(0);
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
        int pico = 0;  // most connections at once since memory was last given back
    };
    std::shared_ptr<Cuenta> cuenta_ = std::make_shared<Cuenta>();
};

namespace {

using Reloj = std::chrono::steady_clock;

// One connection: its socket and peer, and the group it waits in (guarded by Turnos' mutex).
struct Conexion {
    socket_t sock;
    std::string par;
    std::string grupo{};
    std::size_t peso = 0;
    bool en_turno = false;
};

// Connections waiting their turn, in groups, oldest first, each with a weight: one whose entry
// would take its group past the group's bound cuts the group's oldest. A peer's connections
// still delivering a request weigh one each; the answers not yet taken weigh their bytes.
class Turnos {
public:
    void entrar(Conexion& c, std::string grupo, std::size_t peso, std::size_t max) {
        std::lock_guard l(m_);
        auto& g = grupos_[grupo];
        while (!g.lista.empty() && g.peso + peso > max) {
            // Shut down, not closed: its own thread still owns the descriptor and closes it.
            Conexion* vieja = g.lista.front();
            quitar(g, *vieja);
            ::shutdown(vieja->sock, SHUT_RDWR);
        }
        c.grupo = std::move(grupo);
        c.peso = peso;
        c.en_turno = true;
        g.lista.push_back(&c);
        g.peso += peso;
    }
    void salir(Conexion& c) {
        std::lock_guard l(m_);
        if (!c.en_turno) return;
        auto it = grupos_.find(c.grupo);
        quitar(it->second, c);
        if (it->second.lista.empty()) grupos_.erase(it);
    }

private:
    struct Grupo {
        std::list<Conexion*> lista;
        std::size_t peso = 0;
    };
    static void quitar(Grupo& g, Conexion& c) {
        g.lista.remove(&c);
        g.peso -= c.peso;
        c.en_turno = false;
    }
    std::mutex m_;
    std::map<std::string, Grupo> grupos_;
};

// Handlers running at once, at most: what each builds while it runs (the state of a 400-entry
// bank takes some 15 MB) times this bounds the memory of a flood of requests. The page sends a
// few requests at a time; the broker's, which wait up to 40 s, queue on their own lock anyway.
class Compuerta {
public:
    static constexpr int MAX_MANEJADORES = 8;
    void entrar() {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return dentro_ < MAX_MANEJADORES; });
        ++dentro_;
    }
    void salir() {
        std::lock_guard l(m_);
        --dentro_;
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int dentro_ = 0;
};

// A place behind the Compuerta, held until the handler has returned.
class Pase {
public:
    ~Pase() { soltar(); }
    void tomar(const std::shared_ptr<Compuerta>& c) {
        soltar();
        c->entrar();
        c_ = c;
    }
    void soltar() {
        if (c_) c_->salir();
        c_.reset();
    }

private:
    std::shared_ptr<Compuerta> c_;
};

// Whether `s` is ready for `evento` before `limite`; `agotado` tells a run-out time from a
// failed socket.
bool listo(socket_t s, short evento, Reloj::time_point limite, bool& agotado) {
    for (;;) {
        auto queda = std::chrono::ceil<std::chrono::milliseconds>(limite - Reloj::now()).count();
        if (queda <= 0) {
            agotado = true;
            return false;
        }
        pollfd p{s, evento, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(queda, 1000000)));
        // Ready, hung up or failed: the read or write that follows tells which.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// The connection's bytes as they arrive, buffered, every read bounded by `limite`.
class Canal {
public:
    explicit Canal(socket_t s, Reloj::time_point limite_) : limite(limite_), s_(s) {}

    Reloj::time_point limite;
    bool agotado = false;  // the last failed read ran out of time (else the connection ended)

    // Appends exactly n bytes to `out`; false when they do not all arrive.
    bool leer_a(std::string& out, std::size_t n) {
        while (n > 0) {
            if (ini_ == fin_ && !llenar()) return false;
            std::size_t k = std::min(n, fin_ - ini_);
            out.append(buf_ + ini_, k);
            ini_ += k;
            n -= k;
        }
        return true;
    }
    // One line up to its CRLF (dropped); false when it does not arrive, passes `max` bytes or
    // holds a bare CR or LF.
    bool linea(std::string& out, std::size_t max) {
        out.clear();
        for (;;) {
            if (ini_ == fin_ && !llenar()) return false;
            char c = buf_[ini_++];
            if (c == '\n') {
                if (out.empty() || out.back() != '\r') return false;
                out.pop_back();
                return out.find('\r') == std::string::npos;
            }
            out += c;
            if (out.size() > max + 1) return false;
        }
    }

private:
    bool llenar() {
        for (;;) {
            if (!listo(s_, POLLIN, limite, agotado)) return false;
            ssize_t n = ::recv(s_, buf_, sizeof buf_, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return false;
            ini_ = 0;
            fin_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    socket_t s_;
    char buf_[16384];
    std::size_t ini_ = 0, fin_ = 0;
};

bool es_tchar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool igual_sin_caso(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view sin_blancos(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// The request line and headers as the frame reads them.
struct Cabeza {
    Entrada entrada;
    bool troceado = false;   // Transfer-Encoding: chunked
    bool continuar = false;  // Expect: 100-continue
};

// Reads the request line and headers (CRLF lines only, up to the blank line, at most
// MAX_CABECERA bytes): 0, or the status that refuses them.
int recibir_cabeza(Canal& canal, Cabeza& k) {
    std::string linea;
    std::size_t total = 0;
    bool primera = true, hay_longitud = false, hay_codificacion = false;
    for (;;) {
        if (!canal.linea(linea, MAX_CABECERA - total)) {
            if (canal.agotado) return 408;
            return total + linea.size() >= MAX_CABECERA ? 431 : 400;
        }
        total += linea.size() + 2;
        if (total > MAX_CABECERA) return 431;
        if (primera) {
            // METHOD SP target SP HTTP/1.x, nothing else.
            primera = false;
            const auto a = linea.find(' '), b = a == std::string::npos ? a : linea.find(' ', a + 1);
            if (b == std::string::npos || a == 0 || b == a + 1) return 400;
            const std::string_view metodo(linea.data(), a), objetivo(linea.data() + a + 1, b - a - 1),
                version(linea.data() + b + 1, linea.size() - b - 1);
            if (!std::all_of(metodo.begin(), metodo.end(), es_tchar)) return 400;
            if (!std::all_of(objetivo.begin(), objetivo.end(),
                             [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; }))
                return 400;
            if (version != "HTTP/1.1" && version != "HTTP/1.0") return 400;
            k.entrada.metodo = metodo;
            k.entrada.objetivo = objetivo;
            continue;
        }
        if (linea.empty()) break;
        // A folded line (leading blank) or a name with blanks or no colon is refused: each
        // would let a value be read two ways.
        const auto dos = linea.find(':');
        if (dos == std::string::npos || dos == 0) return 400;
        const std::string_view nombre(linea.data(), dos);
        if (!std::all_of(nombre.begin(), nombre.end(), es_tchar)) return 400;
        std::string_view valor(linea.data() + dos + 1, linea.size() - dos - 1);
        if (std::any_of(valor.begin(), valor.end(),
                        [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F; }))
            return 400;
        while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
        auto& e = k.entrada;
        if (igual_sin_caso(nombre, "Host")) {
            // As sent: trailing blanks stay part of the value.
            if (e.host) return 400;
            e.host = std::string(valor);
        } else if (igual_sin_caso(nombre, "Content-Length")) {
            if (hay_longitud || !numero(std::string(sin_blancos(valor)))) return 400;
            hay_longitud = true;
            e.longitud = std::string(sin_blancos(valor));
        } else if (igual_sin_caso(nombre, "Transfer-Encoding")) {
            if (hay_codificacion) return 400;
            hay_codificacion = true;
            if (!igual_sin_caso(sin_blancos(valor), "chunked")) return 501;
            k.troceado = true;
        } else if (igual_sin_caso(nombre, "X-Token")) {
            if (!e.token) e.token = std::string(sin_blancos(valor));
        } else if (igual_sin_caso(nombre, "Expect")) {
            k.continuar = igual_sin_caso(sin_blancos(valor), "100-continue");
        }
    }
    if (hay_longitud && hay_codificacion) return 400;
    return 0;
}

// The body's time: the frame's, plus a second per RITMO_SUBIDA bytes.
Reloj::time_point limite_para(Reloj::time_point desde, std::chrono::milliseconds plazo, std::size_t bytes) {
    return desde + plazo + std::chrono::milliseconds(bytes / (RITMO_SUBIDA / 1000));
}

// The body as LectorCuerpo reads it: by its length or its chunks. `entero` tells whether it was
// read to its end.
std::string recibir_cuerpo(Canal& canal, const Cabeza& k, std::chrono::milliseconds plazo, std::size_t max,
                           bool& entero) {
    const auto desde = Reloj::now();
    std::string cuerpo;
    if (!k.troceado) {
        const std::size_t n = k.entrada.longitud ? numero(*k.entrada.longitud).value_or(0) : 0;
        const std::size_t quiero = std::min(n, max + 1);
        canal.limite = limite_para(desde, plazo, quiero);
        cuerpo.reserve(quiero);
        if (!canal.leer_a(cuerpo, quiero)) throw CuerpoCortado(canal.agotado);
        entero = quiero == n;
        return cuerpo;
    }
    std::string linea;
    for (;;) {
        canal.limite = limite_para(desde, plazo, cuerpo.size());
        if (!canal.linea(linea, 1024)) throw CuerpoCortado(canal.agotado);
        const auto fin = std::min(linea.find(';'), linea.size());
        std::size_t trozo = 0;
        auto [p, ec] = std::from_chars(linea.data(), linea.data() + fin, trozo, 16);
        if (fin == 0 || ec != std::errc() || p != linea.data() + fin) throw CuerpoCortado(false);
        if (trozo == 0) break;
        const std::size_t cabe = max + 1 - cuerpo.size();
        if (trozo >= cabe) {
            // Longer than wanted: what is needed to tell, the rest left unread.
            if (!canal.leer_a(cuerpo, cabe)) throw CuerpoCortado(canal.agotado);
            entero = false;
            return cuerpo;
        }
        if (!canal.leer_a(cuerpo, trozo) || !canal.linea(linea, 0)) throw CuerpoCortado(canal.agotado);
    }
    // Trailer lines up to the blank one, read and ignored.
    for (std::size_t total = 0;;) {
        if (!canal.linea(linea, MAX_CABECERA) || (total += linea.size() + 2) > MAX_CABECERA)
            throw CuerpoCortado(canal.agotado);
        if (linea.empty()) break;
    }
    entero = true;
    return cuerpo;
}

const char* razon(int estado) {
    switch (estado) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        default: return "";
    }
}

// Writes all of `datos` before `limite`; false when the client did not take it in time.
bool escribir(socket_t s, std::string_view datos, Reloj::time_point limite, bool mas = false) {
    bool agotado = false;
    while (!datos.empty()) {
        if (!listo(s, POLLOUT, limite, agotado)) return false;
        ssize_t n = ::send(s, datos.data(), datos.size(), MSG_NOSIGNAL | MSG_DONTWAIT | (mas ? MSG_MORE : 0));
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        datos.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string cabecera_respuesta(const Respuesta& r) {
    std::string t = "HTTP/1.1 " + std::to_string(r.estado) + " " + razon(r.estado) + "\r\n";
    if (r.adjunto.empty()) {
        t += "Cache-Control: no-store\r\nX-Frame-Options: DENY\r\n";
    } else {
        t += "Content-Disposition: attachment; filename=\"" + r.adjunto + "\"\r\n";
    }
    for (const auto& [nombre, valor] : r.cabeceras) t += nombre + ": " + valor + "\r\n";
    t += "Connection: close\r\nContent-Type: " + r.tipo + "\r\nContent-Length: " + std::to_string(r.cuerpo.size()) +
         "\r\n\r\n";
    return t;
}

// The library's server as listener only: each connection is read, answered and closed here,
// under the frame's time limits, peer shares and answer budget.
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
        // Shared: a connection thread may outlive the server that started it.
        auto turnos = turnos_;
        auto cuenta = cuenta_;
        Conexion c{sock, {}};
        sockaddr_in a{};
        socklen_t largo = sizeof a;
        char texto[INET_ADDRSTRLEN] = {};
        if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &largo) == 0 &&
            ::inet_ntop(AF_INET, &a.sin_addr, texto, sizeof texto))
            c.par = texto;
        // Unread body bytes: closing on them would reset the connection before the client
        // reads its answer.
        bool por_leer = false;
        ++cuenta->aceptadas;
        struct Cierre {
            Conexion& c;
            Turnos& t;
            bool& por_leer;
            Cuenta& cuenta;
            ~Cierre() {
                t.salir(c);
                if (por_leer) drenar(c.sock);
                ::shutdown(c.sock, SHUT_RDWR);
                ::close(c.sock);
                ++cuenta.cerradas;
            }
        } cierre{c, *turnos, por_leer, *cuenta};
        turnos->entrar(c, "par " + c.par, 1, std::max<std::size_t>(marco_.max_por_par, 1));

        Canal canal(sock, Reloj::now() + marco_.plazo_cabeceras);
        Cabeza k;
        Respuesta r;
        if (int rechazo = recibir_cabeza(canal, k)) {
            turnos->salir(c);
            por_leer = rechazo != 408;
            r = {rechazo, textos::TIPO_JSON, textos::VACIO};
        } else {
            const auto& e = k.entrada;
            por_leer = k.troceado || (e.longitud && numero(*e.longitud).value_or(0) > 0);
            // Only a body still arriving keeps the connection in its peer's share; the handler
            // waits for its place once the request is in.
            Pase pase;
            if (e.metodo != "POST") {
                turnos->salir(c);
                pase.tomar(compuerta_);
            }
            r = atender(e, marco_, [&](std::size_t max) {
                if (k.continuar && !escribir(sock, "HTTP/1.1 100 Continue\r\n\r\n", Reloj::now() + marco_.plazo_cuerpo))
                    throw CuerpoCortado(false);
                bool entero = false;
                auto cuerpo = recibir_cuerpo(canal, k, marco_.plazo_cuerpo, max, entero);
                por_leer = !entero;
                turnos->salir(c);
                pase.tomar(compuerta_);
                return cuerpo;
            });
            pase.soltar();
            turnos->salir(c);
        }
        const auto cab = cabecera_respuesta(r);
        // The answer waits in the budget of answers not yet taken; dropped if newer ones need room.
        turnos->entrar(c, "respuestas", cab.size() + r.cuerpo.size(), marco_.max_respuestas);
        const auto limite = limite_para(Reloj::now(), marco_.plazo_cuerpo, cab.size() + r.cuerpo.size());
        // A HEAD answer is its headers alone.
        if (escribir(sock, cab, limite, true) && k.entrada.metodo != "HEAD") escribir(sock, r.cuerpo, limite);
        turnos->salir(c);
        return true;
    }

    // Reads and drops what the client still sends, for a short while, once the answer is out.
    static void drenar(socket_t s) {
        ::shutdown(s, SHUT_WR);
        const auto fin = Reloj::now() + std::chrono::seconds(1);
        bool agotado = false;
        char buf[16384];
        while (listo(s, POLLIN, fin, agotado)) {
            ssize_t n = ::recv(s, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return;
        }
    }

public:
    struct Cuenta {
        std::atomic<long> aceptadas{0}, cerradas{0};
    };
    const Cuenta& cuenta() const { return *cuenta_; }

private:
    const Marco& marco_;
    std::shared_ptr<Turnos> turnos_ = std::make_shared<Turnos>();
    std::shared_ptr<Compuerta> compuerta_ = std::make_shared<Compuerta>();
    std::shared_ptr<Cuenta> cuenta_ = std::make_shared<Cuenta>();
};

}  // namespace

struct Servidor::Estado {
    Marco marco;
    ServidorHttp srv{marco};
};

Servidor::Servidor(Marco marco) : e_(std::make_unique<Estado>(std::move(marco))) {
    // Answers and uploads are large and short-lived. Once one large block is freed the allocator
    // raises its thresholds for good, and from then on such blocks stay in the per-thread arenas,
    // where a flood leaves hundreds of megabytes that no trim gives back; fixed thresholds keep
    // them mapped apart and returned when freed.
    static std::once_flag umbral;
    std::call_once(umbral, [] { ::mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
    auto& srv = e_->srv;
    srv.new_task_queue = [] { return new HiloPorConexion; };
    // Address reuse for a quick restart, but never SO_REUSEPORT: a taken port must fail to bind.
    srv.set_socket_options([](socket_t s) {
        int si = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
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

long Servidor::aceptadas() const { return e_->srv.cuenta().aceptadas; }

long Servidor::cerradas() const { return e_->srv.cuenta().cerradas; }

}  // namespace servidor

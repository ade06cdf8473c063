#include "server/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/errores.hpp"
#include "common/json.hpp"

namespace servidor {
namespace {

constexpr int P = 8710;
const std::string TOK = "0123456789abcdef0123456789abcdef";

Respuesta eco(const Peticion& p) { return {200, "text/plain", p.camino + "|" + p.param("id", "defecto") + "|" + p.param("q")}; }

const std::array<Ruta, 3> RUTAS_PRUEBA{{
    {"/", false, eco},
    {"/api/estado", false, eco},
    {"/api/detalle", true, eco},
}};

struct Prueba : ::testing::Test {
    Marco m;
    std::vector<Json> acciones;
    std::vector<std::string> importados;
    bool leido = false;
    Prueba() {
        m.puerto = P;
        m.token = TOK;
        m.rutas = RUTAS_PRUEBA;
        m.accion = [this](const Json& d) {
            acciones.push_back(d);
            return Resultado{false, "Acción desconocida."};
        };
        m.importar = [this](const std::string& t, const std::string& c, const std::string& s, const std::string& v,
                            const std::string& z) {
            importados = {t, c, s, v, z};
            if (t == "lanza") throw comun::ErrorValor(std::string(300, 'x'));
            return Resultado{true, "ok"};
        };
    }
    Respuesta pedir(std::string metodo, std::string objetivo, std::optional<std::string> host,
                    std::optional<std::string> token = std::nullopt, std::string cuerpo = {},
                    std::optional<std::string> longitud = std::nullopt) {
        if (!longitud && metodo == "POST") longitud = std::to_string(cuerpo.size());
        Entrada e{metodo, objetivo, host, token, longitud};
        return atender(e, m, [&, cuerpo](std::size_t n) {
            leido = true;
            return cuerpo.substr(0, n);
        });
    }
};

const std::string HOST = "127.0.0.1:8710";

// Sends `peticion` as it stands and returns everything the server answers before closing.
std::string crudo_http(int puerto, const std::string& peticion) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    timeval t{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    (void)::write(fd, peticion.data(), peticion.size());
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

TEST_F(Prueba, MarcoDeLecturas) {
    struct Caso {
        std::string host, objetivo;
        int estado;
        std::string cuerpo;
    } casos[] = {
        {HOST, "/?x=1", 200, "/|defecto|"},
        {"localhost:8710", "/api/estado;v=1", 200, "/api/estado|defecto|"},
        {"127.0.0.1", "/", 403, "{}"},
        {"LOCALHOST:8710", "/", 403, "{}"},
        {"127.0.0.1:8711", "/nada", 403, "{}"},
        {"[::1]:8710", "/", 403, "{}"},
        {HOST + " ", "/", 403, "{}"},  // the whole value counts, blanks included
        {"\t" + HOST, "/", 403, "{}"},
        {HOST, "/index.html", 404, "{}"},
        {HOST, "/api/estado/", 404, "{}"},
        {HOST, "/api/%65stado", 404, "{}"},
        {HOST, "/api/estado#x", 200, "/api/estado|defecto|"},
        {HOST, "/api/estado?id=G1&id=G2", 200, "/api/estado|G1|"},
        {HOST, "/api/estado?id=", 200, "/api/estado|defecto|"},
        {HOST, "/api/estado?id", 200, "/api/estado|defecto|"},
        {HOST, "/api/estado?id=G%31&q=a+b", 200, "/api/estado|G1|a b"},
        {HOST, "/api/estado?q=%C3%A1%FF", 200, "/api/estado|defecto|á\xEF\xBF\xBD"},
        {HOST, "/api/detalle?id=G1", 403, "{}"},
    };
    for (const auto& c : casos) {
        auto r = pedir("GET", c.objetivo, c.host);
        EXPECT_EQ(r.estado, c.estado) << c.host << " " << c.objetivo;
        EXPECT_EQ(r.cuerpo, c.cuerpo) << c.host << " " << c.objetivo;
    }
    EXPECT_EQ(pedir("GET", "/api/detalle?id=G1", HOST, TOK).cuerpo, "/api/detalle|G1|");
    EXPECT_EQ(pedir("GET", "/api/detalle", HOST, "").estado, 403);
    EXPECT_EQ(pedir("PUT", "/", HOST).estado, 501);
    EXPECT_EQ(pedir("HEAD", "/", HOST).estado, 501);
    EXPECT_EQ(pedir("GET", "/", std::nullopt).estado, 403);
}

TEST_F(Prueba, RechazosDePostAntesDeLeer) {
    const std::string rechazo = R"({"ok": false, "texto": "Petici\u00f3n rechazada."})";
    EXPECT_EQ(pedir("POST", "/nope", HOST).cuerpo, rechazo);
    EXPECT_EQ(pedir("POST", "/api/accion", HOST, "").estado, 403);
    EXPECT_EQ(pedir("POST", "/api/accion", "127.0.0.1", TOK).cuerpo, rechazo);
    EXPECT_EQ(pedir("POST", "/api/accion", HOST, TOK + "x").estado, 403);
    EXPECT_FALSE(leido);
    auto r = pedir("POST", "/nope", HOST, TOK);
    EXPECT_EQ(r.estado, 404);
    EXPECT_EQ(r.cuerpo, "{}");
    EXPECT_FALSE(leido);
    r = pedir("POST", "/api/importar", HOST, TOK, "", "419430401");
    EXPECT_EQ(r.cuerpo, R"({"ok": false, "texto": "El archivo pasa de 400 MB."})");
    EXPECT_FALSE(leido);
}

TEST_F(Prueba, CuerposDeAccion) {
    for (std::string cuerpo : {"{}", R"({"accion": null})", R"({"accion": "INICIAR"})", R"({"accion": 5})"}) {
        auto r = pedir("POST", "/api/accion?x=1", HOST, TOK, cuerpo);
        EXPECT_EQ(r.estado, 200);
        EXPECT_EQ(r.cuerpo, R"({"ok": false, "texto": "Acción desconocida."})") << cuerpo;
    }
    // UTF-16 with and without a byte-order mark.
    std::string utf16 = std::string("\xFF\xFE", 2);
    for (char c : std::string(R"({"accion": "é"})")) utf16 += std::string{c, '\0'};
    utf16.replace(utf16.find("\xC3"), 4, std::string("\xE9\0", 2));
    pedir("POST", "/api/accion", HOST, TOK, utf16);
    ASSERT_EQ(acciones.size(), 5u);
    EXPECT_EQ(acciones.back()["accion"], "é");
    std::string sin_bom;
    for (char c : std::string(R"({"a": 1})")) sin_bom += std::string{'\0', c};
    pedir("POST", "/api/accion", HOST, TOK, sin_bom);
    EXPECT_EQ(acciones.back()["a"], 1);

    std::string largo = R"({"accion": ")" + std::string(20000, 'x') + R"("})";
    for (std::string cuerpo : {std::string("[]"), std::string(), largo}) {
        auto j = comun::leer_json(pedir("POST", "/api/accion", HOST, TOK, cuerpo).cuerpo);
        EXPECT_EQ(j["ok"], false);
        auto texto = j["texto"].get<std::string>();
        EXPECT_EQ(texto.rfind("Error: ", 0), 0u) << texto;
        EXPECT_LE(texto.size(), 200u);
    }
    EXPECT_EQ(acciones.size(), 6u);
    auto j = comun::leer_json(pedir("POST", "/api/accion", HOST, TOK, "{}", "doce").cuerpo);
    EXPECT_EQ(j["texto"].get<std::string>().rfind("Error: ", 0), 0u);
}

TEST_F(Prueba, Subidas) {
    auto r = pedir("POST", "/api/importar?clase=forex&sim=EURUSD&velas=1h&x=", HOST, TOK, "t,o\n");
    EXPECT_EQ(r.cuerpo, R"({"ok": true, "texto": "ok"})");
    EXPECT_EQ(importados, (std::vector<std::string>{"t,o\n", "forex", "EURUSD", "1h", "UTC"}));
    pedir("POST", "/api/importar?zona=Europe%2FMadrid", HOST, TOK, "a\xFF");
    EXPECT_EQ(importados[0], "a\xEF\xBF\xBD");
    EXPECT_EQ(importados[4], "Europe/Madrid");
    auto j = comun::leer_json(pedir("POST", "/api/importar", HOST, TOK, "lanza").cuerpo);
    EXPECT_EQ(j["ok"], false);
    auto texto = j["texto"].get<std::string>();
    EXPECT_EQ(texto.rfind("Error al importar: ErrorValor: xx", 0), 0u) << texto;
    EXPECT_EQ(texto.size(), 200u);
}

TEST_F(Prueba, FalloEnRutaEs500) {
    const std::array<Ruta, 1> rutas{{{"/", false, [](const Peticion&) -> Respuesta { throw std::runtime_error("roto"); }}}};
    m.rutas = rutas;
    auto r = pedir("GET", "/", HOST);
    EXPECT_EQ(r.estado, 500);
    EXPECT_EQ(r.cuerpo, "{}");
}

TEST(Utf8, SaneadoYConversion) {
    EXPECT_EQ(utf8_saneado("a\xC3\xA1z"), "a\xC3\xA1z");
    EXPECT_EQ(utf8_saneado("\xC3"), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_saneado("\xE2\x82"), "\xEF\xBF\xBD");  // one mark for a cut sequence
    EXPECT_EQ(utf8_saneado("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_saneado("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(a_utf8(std::string("\0\0\0{\0\0\0}", 8)), "{}");
    EXPECT_EQ(a_utf8(std::string("{\0\0\0}\0\0\0", 8)), "{}");
    EXPECT_EQ(a_utf8("\xEF\xBB\xBF{}"), "{}");
    EXPECT_EQ(a_utf8(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80");
}

// The real server on loopback: fixed headers on every reply, the library's defaults kept out.
TEST_F(Prueba, ServidorReal) {
    Servidor s(m);
    int puerto = s.enlazar(0);
    ASSERT_GT(puerto, 0);
    m.puerto = puerto;
    Servidor s2(m);
    int p2 = s2.enlazar(0);
    ASSERT_GT(p2, 0);
    EXPECT_EQ(Servidor(m).enlazar(p2), -1);  // a taken port does not bind
    std::thread hilo([&] { s2.servir(); });
    httplib::Client c("127.0.0.1", p2);
    const std::string host = "127.0.0.1:" + std::to_string(puerto);  // the port s2's frame checks
    auto comprobar = [](const httplib::Result& r, int estado) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, estado);
        EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY");
        EXPECT_EQ(r->get_header_value("Connection"), "close");
        EXPECT_FALSE(r->has_header("EXCEPTION_WHAT"));
    };
    auto r = c.Get("/api/estado?id=G%31", {{"Host", host}});
    comprobar(r, 200);
    EXPECT_EQ(r->body, "/api/estado|G1|");
    comprobar(c.Get("/", {{"Host", "127.0.0.1"}}), 403);
    comprobar(c.Put("/", {{"Host", host}}, "x", "text/plain"), 501);
    comprobar(c.Head("/", {{"Host", host}}), 501);
    r = c.Post("/api/accion?x=1", {{"Host", host}, {"X-Token", TOK}}, R"({"accion": "iniciar"})", "application/json");
    comprobar(r, 200);
    EXPECT_EQ(r->body, R"({"ok": false, "texto": "Acción desconocida."})");
    r = c.Post("/api/accion", {{"Host", host}, {"X-Token", TOK}}, std::string(30000, ' '), "application/json");
    comprobar(r, 200);
    EXPECT_NE(r->body.find("Error: "), std::string::npos);
    r = c.Post("/api/importar", {{"Host", host}, {"X-Token", TOK}}, "t,o\n", "text/csv");
    comprobar(r, 200);
    EXPECT_EQ(importados.at(0), "t,o\n");
    // A declared size past the limit is refused at once, without a body ever sent.
    auto inicio = std::chrono::steady_clock::now();
    auto crudo = crudo_http(p2, "POST /api/importar HTTP/1.1\r\nHost: " + host + "\r\nX-Token: " + TOK +
                                    "\r\nContent-Length: 419430401\r\n\r\n");
    EXPECT_NE(crudo.find("El archivo pasa de 400 MB."), std::string::npos) << crudo;
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));
    s2.parar();
    hilo.join();
}

// A socket to 127.0.0.1:puerto. `espera`: how long the handshake may take before the call
// returns anyway (it goes on by itself), so a server whose listen queue is full does not hold
// the test up.
int conectar(int puerto, std::chrono::milliseconds espera = std::chrono::seconds(3)) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval t{static_cast<time_t>(espera.count() / 1000), static_cast<suseconds_t>(espera.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Clients that send a request a few bytes at a time until stopped: the request line as soon as
// each is connected, then a header line every `cada`. Counts the connections that have started
// their request and those the server has cut.
class Goteo {
public:
    Goteo(int puerto, std::size_t cuantos, std::chrono::milliseconds cada) {
        // One after the other, as a flood that builds up: each is taken in before the next.
        for (std::size_t i = 0; i < cuantos; ++i) fds_.push_back(conectar(puerto, std::chrono::milliseconds(100)));
        hilo_ = std::thread([this, cada] {
            using reloj = std::chrono::steady_clock;
            std::vector<reloj::time_point> ultimo(fds_.size());
            std::vector<bool> empezado(fds_.size()), cortada(fds_.size());
            while (!parar_) {
                for (std::size_t i = 0; i < fds_.size(); ++i) {
                    if (cortada[i]) continue;
                    char c;
                    ssize_t n = ::recv(fds_[i], &c, 1, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                        cortada[i] = true;
                        ++cortadas_;
                        continue;
                    }
                    if (empezado[i] && reloj::now() - ultimo[i] < cada) continue;
                    const char* trozo = empezado[i] ? "X-Lento: 1\r\n" : "GET /api/estado HTTP/1.1\r\n";
                    if (::send(fds_[i], trozo, std::strlen(trozo), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) continue;
                    ultimo[i] = reloj::now();
                    if (!empezado[i]) ++empezados_;
                    empezado[i] = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Goteo() {
        parar_ = true;
        hilo_.join();
        for (int fd : fds_) ::close(fd);
    }
    // Waits until `n` connections have started (or been cut), at most `limite`.
    void esperar(std::size_t n, std::chrono::seconds limite, bool cortes) const {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while ((cortes ? cortadas_.load() : empezados_.load()) < n && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

private:
    std::vector<int> fds_;
    std::atomic<bool> parar_{false};
    std::atomic<std::size_t> empezados_{0}, cortadas_{0};
    std::thread hilo_;
};

// Whether the server ends the connection on `fd` (end of stream or reset) within `limite`.
bool cerrada_antes(int fd, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    for (;;) {
        auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        if (queda.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(queda.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
    }
}

// The test's frame served on a free port (replies check the Host of port P, as HOST gives).
struct EnMarcha {
    Servidor s;
    int puerto;
    std::thread hilo;
    explicit EnMarcha(const Marco& m) : s(m), puerto(s.enlazar(0)), hilo([this] { s.servir(); }) {}
    ~EnMarcha() {
        s.parar();
        hilo.join();
    }
};

// Hundreds of local clients trickling their headers hold connections; a prompt request of the
// page, from the same address, is still answered at once.
TEST_F(Prueba, ClientesLentosNoDejanFueraALaPagina) {
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::size_t lentos_n = 300;
    Goteo lentos(srv.puerto, lentos_n, std::chrono::seconds(1));
    // Every client connected and started, and the flood taken in (all but the peer's share cut);
    // a server that gets stuck on the way is asked all the same, after a while.
    lentos.esperar(lentos_n, std::chrono::seconds(5), false);
    lentos.esperar(lentos_n - m.max_por_par, std::chrono::seconds(5), true);
    httplib::Client c("127.0.0.1", srv.puerto);
    c.set_connection_timeout(3);
    c.set_read_timeout(3);
    const auto inicio = std::chrono::steady_clock::now();
    auto r = c.Get("/api/estado?id=1", {{"Host", HOST}});
    const auto tardo = std::chrono::steady_clock::now() - inicio;
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->body, "/api/estado|1|");
    EXPECT_LT(tardo, std::chrono::seconds(1));
}

// A stop asked for before the server listens (a signal during start-up) still ends it: servir()
// returns at once instead of serving for ever.
TEST_F(Prueba, PararAntesDeServir) {
    Servidor s(m);
    ASSERT_GT(s.enlazar(0), 0);
    s.parar();
    std::atomic<bool> acabo{false};
    std::thread hilo([&] {
        s.servir();
        acabo = true;
    });
    for (int i = 0; i < 500 && !acabo; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool a_tiempo = acabo;
    if (!a_tiempo) s.parar();  // the old stop, once it listens
    hilo.join();
    EXPECT_TRUE(a_tiempo);
}

// The Host value is compared as the client sent it, not as the library trims it: blanks after
// the colon are the separator, blanks at the end are part of a value that is then not ours.
TEST_F(Prueba, HostComoLlega) {
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    struct Caso {
        std::string linea;
        bool aceptada;
    };
    const Caso casos[] = {
        {"Host: " + HOST, true},
        {"host:" + HOST, true},
        {"HOST: \t" + HOST, true},
        {"Host: " + HOST + " ", false},
        {"Host: " + HOST + "\t", false},
        {"Host: " + HOST + " x", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.linea);
        const std::string r = crudo_http(srv.puerto, "GET /api/estado?id=1 HTTP/1.1\r\n" + caso.linea + "\r\n\r\n");
        EXPECT_EQ(r.rfind(caso.aceptada ? "HTTP/1.1 200" : "HTTP/1.1 403", 0), 0u) << r;
    }
}

// A request whose headers or body keep trickling in is cut once its time is up, however often
// a byte arrives.
TEST_F(Prueba, PeticionQueGoteaSeCortaASuPlazo) {
    m.plazo_cabeceras = std::chrono::milliseconds(300);
    m.plazo_cuerpo = std::chrono::milliseconds(300);
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    struct Caso {
        const char* nombre;
        std::string inicio;  // sent at once; then a header line or a body byte every 50 ms
        const char* gota;
    };
    const Caso casos[] = {
        {"cabeceras", "GET /api/estado HTTP/1.1\r\n", "X-Lento: 1\r\n"},
        {"cuerpo",
         "POST /api/accion HTTP/1.1\r\nHost: " + HOST + "\r\nX-Token: " + TOK + "\r\nContent-Length: 5000\r\n\r\n",
         " "},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        int fd = conectar(srv.puerto);
        ASSERT_EQ(::send(fd, caso.inicio.data(), caso.inicio.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(caso.inicio.size()));
        std::atomic<bool> parar{false};
        std::thread gotas([&] {
            while (!parar && ::send(fd, caso.gota, std::strlen(caso.gota), MSG_NOSIGNAL) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        EXPECT_TRUE(cerrada_antes(fd, std::chrono::seconds(4)));
        parar = true;
        gotas.join();
        ::close(fd);
    }
}

}  // namespace
}  // namespace servidor

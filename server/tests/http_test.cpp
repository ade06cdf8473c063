#include "server/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "server/tests/red.hpp"

namespace servidor {
namespace {

using namespace prueba_http;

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

    for (std::string cuerpo : {std::string("[]"), std::string()}) {
        auto j = comun::leer_json(pedir("POST", "/api/accion", HOST, TOK, cuerpo).cuerpo);
        EXPECT_EQ(j["ok"], false);
        auto texto = j["texto"].get<std::string>();
        EXPECT_EQ(texto.rfind("Error: ", 0), 0u) << texto;
        EXPECT_LE(texto.size(), 200u);
    }
    EXPECT_EQ(acciones.size(), 6u);
    // Past the limit, declared or not, and with a length that is not a number, nothing is acted on.
    const std::string largo = R"({"accion": "x"})" + std::string(MAX_ACCION, ' ');
    leido = false;
    auto r = pedir("POST", "/api/accion", HOST, TOK, largo);
    EXPECT_EQ(r.estado, 413);
    EXPECT_FALSE(leido);
    r = pedir("POST", "/api/accion", HOST, TOK, largo, "2");
    EXPECT_EQ(r.estado, 413);
    EXPECT_EQ(r.cuerpo, "{}");
    r = pedir("POST", "/api/accion", HOST, TOK, "{}", "doce");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(acciones.size(), 6u);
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

// The request line and headers as the library hands them over, read without a socket.
TEST(Entrada, LineaYCabeceras) {
    const Llegada buena{"POST", "/api/accion?x=1", "HTTP/1.1",
                        {{"Host", HOST + " "}, {"x-token", " " + TOK + " "}, {"Content-Length", "2"}, {"X", "a\tb"}}, 100};
    const auto e = std::get<Entrada>(entrada_de(buena));
    EXPECT_EQ(e.metodo, "POST");
    EXPECT_EQ(e.objetivo, "/api/accion?x=1");
    EXPECT_EQ(e.host, HOST + " ");  // as sent: the Host check refuses it
    EXPECT_EQ(e.token, TOK);
    EXPECT_EQ(e.longitud, "2");
    EXPECT_FALSE(e.troceado);
    EXPECT_TRUE(std::get<Entrada>(entrada_de({"POST", "/", "HTTP/1.0", {{"Transfer-Encoding", "Chunked"}}, 10})).troceado);
    auto con = [&](std::vector<Cabecera> mas) {
        Llegada l = buena;
        l.cabeceras.insert(l.cabeceras.end(), mas.begin(), mas.end());
        return l;
    };
    auto linea = [&](std::string metodo, std::string objetivo, std::string version) {
        Llegada l = buena;
        l.metodo = metodo, l.objetivo = objetivo, l.version = version;
        return l;
    };
    using namespace std::string_literals;
    const struct {
        const char* nombre;
        Llegada llegada;
        int estado;
    } casos[] = {
        {"dos Host", con({{"HOST", HOST}}), 400},
        {"dos Content-Length", con({{"content-length", "2"}}), 400},
        {"dos codificaciones", con({{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}), 400},
        {"longitud y trozos", con({{"Transfer-Encoding", "chunked"}}), 400},
        {"otra codificación", {"POST", "/", "HTTP/1.1", {{"Transfer-Encoding", "gzip"}}, 10}, 501},
        {"longitud que no es un número", {"POST", "/", "HTTP/1.1", {{"Content-Length", "2x"}}, 10}, 400},
        {"control en un valor", con({{"X", "a\x01"}}), 400},
        {"DEL en un valor", con({{"X", "a\x7F"}}), 400},
        {"CR en un valor", con({{"X", "a\rb"}}), 400},
        {"NUL en un valor", con({{"X", "a\0b"s}}), 400},
        {"blanco en un nombre", con({{"X Y", "a"}}), 400},
        {"nombre vacío", con({{"", "a"}}), 400},
        {"control en el destino", linea("GET", "/api/estado?q=\x01", "HTTP/1.1"), 400},
        {"blanco en el destino", linea("GET", "/api/estado x", "HTTP/1.1"), 400},
        {"NUL en el método", linea("PO\0ST"s, "/", "HTTP/1.1"), 400},
        {"HTTP/1.2", linea("GET", "/", "HTTP/1.2"), 400},
        {"cabeceras que pasan del límite", [&] {
             Llegada l = buena;
             l.bytes = MAX_CABECERA + 1;
             return l;
         }(), 431},
    };
    for (const auto& caso : casos) {
        const auto r = entrada_de(caso.llegada);
        ASSERT_TRUE(std::holds_alternative<int>(r)) << caso.nombre;
        EXPECT_EQ(std::get<int>(r), caso.estado) << caso.nombre;
    }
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
    comprobar(r, 413);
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
    // Waits until `n` connections have started (or been cut), at most `limite`; whether they did.
    bool esperar(std::size_t n, std::chrono::seconds limite, bool cortes) const {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while ((cortes ? cortadas_.load() : empezados_.load()) < n && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return (cortes ? cortadas_.load() : empezados_.load()) >= n;
    }
    std::size_t empezados() const { return empezados_; }
    std::size_t cortadas() const { return cortadas_; }

private:
    std::vector<int> fds_;
    std::atomic<bool> parar_{false};
    std::atomic<std::size_t> empezados_{0}, cortadas_{0};
    std::thread hilo_;
};

// Hundreds of local clients trickling their headers hold connections; a prompt request of the
// page, from the same address, is still answered at once.
TEST_F(Prueba, ClientesLentosNoDejanFueraALaPagina) {
    // No client reaches its time limit during the test: every cut is the share's.
    m.plazo_cabeceras = std::chrono::seconds(120);
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::size_t lentos_n = 300;
    Goteo lentos(srv.puerto, lentos_n, std::chrono::seconds(1));
    // Every client connected and started, the server took each in, and cut all but the peer's share.
    // (A client may be cut before it sends its first line: it counts in the share all the same.)
    ASSERT_TRUE(hasta([&] { return lentos.empezados() + lentos.cortadas() >= lentos_n; }, std::chrono::seconds(60)))
        << lentos.empezados();
    ASSERT_TRUE(hasta([&] { return srv.s.aceptadas() >= static_cast<long>(lentos_n); }, std::chrono::seconds(60)))
        << srv.s.aceptadas();
    ASSERT_TRUE(lentos.esperar(lentos_n - m.max_por_par, std::chrono::seconds(60), true)) << lentos.cortadas();
    EXPECT_EQ(lentos.cortadas(), lentos_n - m.max_por_par);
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

// A body that stops before its declared length or its last chunk never reaches a handler: an
// upload cut by a closed tab must not replace the market with its first part.
TEST_F(Prueba, CuerpoCortadoNoLlegaAlManejador) {
    m.plazo_cuerpo = std::chrono::milliseconds(300);
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::string csv(4000, 'x');
    auto post = [&](const std::string& camino, const std::string& extra) {
        return "POST " + camino + " HTTP/1.1\r\nHost: " + HOST + "\r\nX-Token: " + TOK + "\r\n" + extra + "\r\n";
    };
    const std::string subida = post("/api/importar?sim=X", "Content-Length: 4000\r\n");
    const std::string troceada = post("/api/importar?sim=X", "Transfer-Encoding: chunked\r\n");
    const std::string accion = post("/api/accion", "Content-Length: 40\r\n");
    enum class Fin { cierra, medio_cierra, calla };
    struct Caso {
        const char* nombre;
        std::string envio;
        Fin fin;
    } casos[] = {
        {"subida cerrada", subida + csv.substr(0, 2400), Fin::cierra},
        {"subida medio cerrada", subida + csv.substr(0, 2400), Fin::medio_cierra},
        {"subida a la que se le acaba el tiempo", subida + csv.substr(0, 2400), Fin::calla},
        {"trozos sin el último", troceada + "fa0\r\n" + csv.substr(0, 4000) + "\r\n", Fin::medio_cierra},
        {"trozo más corto que su tamaño", troceada + "fa0\r\n" + csv.substr(0, 100), Fin::medio_cierra},
        {"trozos cerrados", troceada + "10\r\n" + csv.substr(0, 16), Fin::cierra},
        {"trozos que callan", troceada + "10\r\n" + csv.substr(0, 16) + "\r\n", Fin::calla},
        {"tamaño de trozo roto", troceada + "zz\r\n" + csv.substr(0, 16), Fin::calla},
        {"acción medio cerrada", accion + R"({"accion": "parar"})", Fin::medio_cierra},
        {"acción a la que se le acaba el tiempo", accion + R"({"accion": "parar"})", Fin::calla},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const long antes = srv.s.cerradas();
        int fd = conectar(srv.puerto);
        ASSERT_TRUE(enviar_todo(fd, caso.envio));
        if (caso.fin == Fin::medio_cierra) ::shutdown(fd, SHUT_WR);
        if (caso.fin == Fin::cierra) ::close(fd);
        if (caso.fin != Fin::cierra) {
            // Cut by the library or at the body's time, with no answer or a refusal.
            const auto r = respuesta(fd);
            EXPECT_TRUE(r.empty() || r.rfind("HTTP/1.1 4", 0) == 0) << r;
            ::close(fd);
        }
        // The server is done with the connection: nothing may run after this.
        ASSERT_TRUE(hasta([&] { return srv.s.cerradas() > antes; }, std::chrono::seconds(30)));
        EXPECT_TRUE(importados.empty());
        EXPECT_TRUE(acciones.empty());
        // A cut upload leaves nothing behind.
        EXPECT_TRUE(hasta([&] { return sin_subidas(); }, std::chrono::seconds(5)));
    }
    // The same bodies whole are served, chunked or not; a body sent after "100 Continue" too.
    for (const std::string& envio :
         {subida + csv, troceada + "fa0\r\n" + csv + "\r\n0\r\nX-Fin: 1\r\n\r\n",
          post("/api/importar?sim=X", "Content-Length: 4000\r\nExpect: 100-continue\r\n") + csv}) {
        importados.clear();
        int fd = conectar(srv.puerto);
        ASSERT_TRUE(enviar_todo(fd, envio));
        const auto r = respuesta(fd);
        ::close(fd);
        EXPECT_NE(r.find(R"({"ok": true, "texto": "ok"})"), std::string::npos) << r;
        ASSERT_EQ(importados.size(), 5u);
        EXPECT_EQ(importados[0], csv);
        EXPECT_TRUE(sin_subidas());
    }
}

// A slow but steady upload gets one more second per RITMO_SUBIDA bytes declared: four of them
// sent over about a second finish although the body's own time is a fifth of that.
TEST_F(Prueba, SubidaLentaYConstanteTermina) {
    m.plazo_cuerpo = std::chrono::milliseconds(200);
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::string csv(4 * RITMO_SUBIDA, 'x');
    int fd = conectar(srv.puerto);
    ASSERT_TRUE(enviar_todo(fd, "POST /api/importar HTTP/1.1\r\nHost: " + HOST + "\r\nX-Token: " + TOK +
                                    "\r\nContent-Length: " + std::to_string(csv.size()) + "\r\n\r\n"));
    std::thread gotas([&] {
        for (std::size_t i = 0; i < csv.size(); i += csv.size() / 40) {
            if (!enviar_todo(fd, std::string_view(csv).substr(i, csv.size() / 40))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    const auto r = respuesta(fd);
    gotas.join();
    ::close(fd);
    EXPECT_NE(r.find(R"({"ok": true, "texto": "ok"})"), std::string::npos) << r.substr(0, 200);
    ASSERT_EQ(importados.size(), 5u);
    EXPECT_EQ(importados[0].size(), csv.size());
}

// Requests whose headers could be read two ways, or that are too long, are refused before any
// route runs.
TEST_F(Prueba, CabecerasDudosasSeRechazan) {
    std::atomic<int> servidas{0};
    const std::array<Ruta, 1> rutas{{{"/api/estado", false, [&](const Peticion& p) {
                                          ++servidas;
                                          return eco(p);
                                      }}}};
    m.rutas = rutas;
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::string get = "GET /api/estado HTTP/1.1\r\n";
    const std::string host = "Host: " + HOST + "\r\n";
    std::string muchas;
    for (int i = 0; i < 14000; ++i) muchas += "X: y\r\n";
    const std::string post = "POST /api/accion HTTP/1.1\r\n" + host + "X-Token: " + TOK + "\r\n";
    // The status, or nullptr where the library refuses with its own 4xx (or 505 for a version).
    struct Caso {
        const char* nombre;
        std::string peticion;
        const char* estado;
    } casos[] = {
        {"dos Host", get + host + "Host: 127.0.0.1:1\r\n\r\n", "400"},
        {"dos Host iguales", get + host + host + "\r\n", "400"},
        {"Host plegado", get + host + " x\r\n\r\n", nullptr},
        {"CR sola en un valor", get + "X: a\rb\r\n" + host + "\r\n", "400"},
        {"blanco antes de los dos puntos", get + "Host : " + HOST + "\r\n\r\n", nullptr},
        {"cabecera sin dos puntos", get + host + "X\r\n\r\n", nullptr},
        {"14.000 cabeceras", get + muchas + "Host: " + HOST + " \r\n\r\n", nullptr},
        {"una cabecera enorme", get + host + "X: " + std::string(MAX_CABECERA, 'a') + "\r\n\r\n", nullptr},
        {"cabeceras que pasan del límite", get + host + "X: " + std::string(MAX_CABECERA - 100, 'a') + "\r\nY: " +
                                               std::string(200, 'b') + "\r\n\r\n", "431"},
        {"una cabecera que llena lo que queda, y más detrás",
         get + host + "X: " + std::string(MAX_CABECERA - get.size() - host.size() - 3, 'a') + "\r\n" + muchas + "\r\n",
         nullptr},
        {"versión desconocida", "GET /api/estado HTTP/2.0\r\n" + host + "\r\n", nullptr},
        {"versión 1.2", "GET /api/estado HTTP/1.2\r\n" + host + "\r\n", "400"},
        {"dos Content-Length", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "400"},
        {"Content-Length que no es un número", post + "Content-Length: 2x\r\n\r\n{}", nullptr},
        {"longitud y trozos", post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}", "400"},
        {"otra codificación", post + "Transfer-Encoding: gzip\r\n\r\n{}", "501"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto r = crudo_http(srv.puerto, caso.peticion);
        if (caso.estado) {
            EXPECT_EQ(r.rfind(std::string("HTTP/1.1 ") + caso.estado, 0), 0u) << r.substr(0, 200);
            EXPECT_NE(r.find("\r\n\r\n{}"), std::string::npos) << r.substr(0, 200);
        } else {
            EXPECT_TRUE(r.rfind("HTTP/1.1 4", 0) == 0 || r.rfind("HTTP/1.1 505", 0) == 0) << r.substr(0, 200);
        }
    }
    EXPECT_EQ(servidas, 0);
    EXPECT_TRUE(acciones.empty());
    // What the library reads one way, whatever reads it next: a line ending in a bare LF ends
    // the line, blanks after the method are skipped, and a folded line is glued to the name of
    // the header it continues (so a Host, length or token folded is no longer one).
    const struct {
        const char* nombre;
        std::string peticion;
        const char* estado;
    } lecturas[] = {
        {"LF sola en una cabecera", get + "X: a\n" + host + "\r\n", "200"},
        {"LF sola antes de un Host con blanco", "GET /api/estado HTTP/1.1\nHost: " + HOST + " \r\n\r\n", "403"},
        {"línea de petición con blancos de más", "GET  /api/estado HTTP/1.1\r\n" + host + "\r\n", "200"},
        {"línea plegada con tabulador", get + host + "X: a\r\n\tb\r\n\r\n", "200"},
        {"token plegado",
         "POST /api/accion HTTP/1.1\r\n" + host + "X-Token: " + TOK + "\r\n x\r\nContent-Length: 2\r\n\r\n{}", "403"},
    };
    for (const auto& caso : lecturas) {
        SCOPED_TRACE(caso.nombre);
        const auto r = crudo_http(srv.puerto, caso.peticion);
        EXPECT_EQ(r.rfind(std::string("HTTP/1.1 ") + caso.estado, 0), 0u) << r.substr(0, 200);
    }
    EXPECT_EQ(servidas, 3);
    EXPECT_TRUE(acciones.empty());
    servidas = 0;
    // The well-formed request is served.
    EXPECT_NE(crudo_http(srv.puerto, get + host + "\r\n").find("/api/estado|defecto|"), std::string::npos);
    EXPECT_EQ(servidas, 1);
}

// Idle local clients that reconnect as soon as they are cut, a hundred of them: a connection
// whose request is in no longer counts in the peer's share, so the page's request is answered
// although a hundred newer connections arrive while its handler runs.
TEST_F(Prueba, ReconexionesNoCortanLaRespuesta) {
    std::atomic<long> nuevas{0};
    const std::array<Ruta, 1> rutas{{{"/api/estado", false, [&](const Peticion& p) {
                                          const long desde = nuevas;
                                          hasta([&] { return nuevas >= desde + 100; }, std::chrono::seconds(5));
                                          return eco(p);
                                      }}}};
    m.rutas = rutas;
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    std::atomic<bool> parar{false};
    std::thread ociosos([&] {
        std::vector<int> fds;
        for (int i = 0; i < 100; ++i, ++nuevas) fds.push_back(conectar(srv.puerto));
        // One reconnection every few milliseconds: a steady stream, not a burst that would
        // outrun the page's own request line.
        while (!parar) {
            for (int& fd : fds) {
                char c;
                ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::close(fd);
                    fd = conectar(srv.puerto);
                    ++nuevas;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int fd : fds) ::close(fd);
    });
    int bien = 0;
    for (int i = 0; i < 20; ++i) {
        const auto r = crudo_http(
            srv.puerto, "GET /api/estado?id=" + std::to_string(i) + " HTTP/1.1\r\nHost: " + HOST + "\r\n\r\n");
        bien += r.find("/api/estado|" + std::to_string(i) + "|") != std::string::npos;
    }
    parar = true;
    ociosos.join();
    EXPECT_EQ(bien, 20);
}

// Three hundred clients ask for a state as large as a 400-entry bank's and never read it, and
// eight more stream header lines as fast as they can: the server's memory stays bounded during
// the flood and goes back near where it was once the flood is over.
TEST_F(Prueba, MemoriaBajoUnaRiada) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory aside and shadow the rest: resident sizes say nothing here";
#endif
    m.plazo_cuerpo = std::chrono::seconds(2);
    // The state route copies the cached bank summaries into its reply and writes it, as the real one does.
    Json banco = Json::array();
    for (int i = 0; i < 400; ++i) {
        Json e = Json::object();
        e["id"] = "G" + std::to_string(10000 + i);
        for (int k = 0; k < 68; ++k)
            e["campo_" + std::to_string(k)] = k % 2 ? Json(1.25 * i + k) : Json("valor " + std::to_string(k));
        banco.push_back(std::move(e));
    }
    const std::array<Ruta, 1> rutas{{{"/api/estado", false, [&](const Peticion&) {
                                          Json s = Json::object();
                                          s["banco"] = banco;
                                          return Respuesta{200, "application/json", comun::escribir_json(s)};
                                      }}}};
    m.rutas = rutas;
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::string pedir_estado = "GET /api/estado HTTP/1.1\r\nHost: " + HOST + "\r\n\r\n";
    const auto tamano = crudo_http(srv.puerto, pedir_estado).size();
    ASSERT_GT(tamano, 500000u);
    const std::size_t antes = residente();
    std::atomic<bool> fin{false};
    std::atomic<std::size_t> pico{antes};
    std::thread medir([&] {
        while (!fin) {
            pico = std::max(pico.load(), residente());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const long cerradas = srv.s.cerradas();
    std::vector<int> mudos;
    for (int i = 0; i < 300; ++i) {
        mudos.push_back(conectar(srv.puerto));
        enviar_todo(mudos.back(), pedir_estado);
    }
    std::vector<std::thread> cabeceras;
    for (int i = 0; i < 8; ++i)
        cabeceras.emplace_back([&] {
            int fd = conectar(srv.puerto);
            enviar_todo(fd, "GET /api/estado HTTP/1.1\r\n");
            const std::string lineas = [] {
                std::string t;
                for (int k = 0; k < 1000; ++k) t += "X: y\r\n";
                return t;
            }();
            const auto hasta_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < hasta_ && enviar_todo(fd, lineas)) {
            }
            ::close(fd);
        });
    for (auto& h : cabeceras) h.join();
    // Every connection done with (answered, given up or cut), the clients still not reading.
    EXPECT_TRUE(hasta([&] { return srv.s.cerradas() >= cerradas + 308; }, std::chrono::seconds(120)))
        << srv.s.cerradas() - cerradas;
    for (int fd : mudos) ::close(fd);
    fin = true;
    medir.join();
    const std::size_t mb = 1 << 20;
    // The last threads give their memory back as they end.
    hasta([&] { return residente() < antes + 64 * mb; }, std::chrono::seconds(10));
    const std::size_t despues = residente();
    std::printf("memoria: antes %zu MB, pico %zu MB, después %zu MB (respuesta de %zu KB)\n", antes / mb, pico / mb,
                despues / mb, tamano / 1024);
    // Some 60 MB above the start here: eight handlers' copies and a 64 MB budget of waiting answers.
    EXPECT_LT(pico - antes, 200 * mb);
    EXPECT_LT(despues, antes + 64 * mb);
}

}  // namespace
}  // namespace servidor

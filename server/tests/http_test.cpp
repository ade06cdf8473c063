#include "server/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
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

}  // namespace
}  // namespace servidor

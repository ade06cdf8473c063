// The server under the loads a hostile local client can make: idle and non-reading connections
// by the thousand, connection churn, cut or oversized bodies, control bytes in the headers and
// a large upload.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "server/tests/red.hpp"

namespace servidor {
namespace {

using namespace prueba_http;
using Reloj = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANEADO = true;
#else
constexpr bool SANEADO = false;
#endif

struct Asedio : Prueba {
    // How long the page's request for the state takes, answer read whole; 30 s when it gets none.
    static std::chrono::milliseconds pedir_estado(int puerto, const std::string& id) {
        const auto inicio = Reloj::now();
        int fd = conectar(puerto);
        enviar_todo(fd, "GET /api/estado?id=" + id + " HTTP/1.1\r\nHost: " + HOST + "\r\n\r\n");
        const auto r = respuesta(fd, std::chrono::seconds(10));
        ::close(fd);
        if (r.find("/api/estado|" + id + "|") == std::string::npos) return std::chrono::seconds(30);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - inicio);
    }
};

// Connections that send nothing, each reconnecting from its own address as soon as the server
// cuts it, until stopped.
class Inactivas {
public:
    Inactivas(int puerto, int cuantas, int direcciones) : puerto_(puerto) {
        for (int i = 0; i < cuantas; ++i) {
            desde_.push_back(INADDR_LOOPBACK + static_cast<in_addr_t>(i % direcciones));
            fds_.push_back(conectar(puerto, std::chrono::milliseconds(200), desde_.back()));
        }
        hilo_ = std::thread([this] {
            std::vector<pollfd> p(fds_.size());
            while (!parar_) {
                for (std::size_t i = 0; i < fds_.size(); ++i) p[i] = {fds_[i], POLLIN, 0};
                if (::poll(p.data(), p.size(), 20) <= 0) continue;
                for (std::size_t i = 0; i < fds_.size(); ++i) {
                    if (!p[i].revents) continue;
                    char buf[4096];
                    const ssize_t n = ::recv(fds_[i], buf, sizeof buf, MSG_DONTWAIT);
                    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
                    ::close(fds_[i]);
                    fds_[i] = conectar(puerto_, std::chrono::milliseconds(200), desde_[i]);
                    ++reconexiones_;
                }
            }
        });
    }
    ~Inactivas() {
        parar_ = true;
        hilo_.join();
        for (int fd : fds_) ::close(fd);
    }
    long reconexiones() const { return reconexiones_; }

private:
    int puerto_;
    std::vector<int> fds_;
    std::vector<in_addr_t> desde_;
    std::atomic<bool> parar_{false};
    std::atomic<long> reconexiones_{0};
    std::thread hilo_;
};

// A thousand idle connections from eight loopback addresses hold no thread of the server: the
// page's requests are answered at once while they stay open.
TEST_F(Asedio, MilInactivasDeOchoDireccionesNoFrenanLaPagina) {
    const double carga = carga_de_la_maquina();
    EnMarcha srv(m);  // raises this process's open-file limit as far as the system allows
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur < 2600)
        GTEST_SKIP() << "this system allows too few open files for both ends of 1,000 connections";
    ASSERT_GT(srv.puerto, 0);
    Inactivas inactivas(srv.puerto, 1000, 8);
    ASSERT_TRUE(hasta([&] { return srv.s.aceptadas() >= 1000; }, std::chrono::seconds(20))) << srv.s.aceptadas();
    std::chrono::milliseconds peor{0};
    for (int i = 0; i < 5; ++i) peor = std::max(peor, pedir_estado(srv.puerto, std::to_string(i)));
    std::printf("estado junto a 1.000 conexiones inactivas: la más lenta en %lld ms (%ld reconexiones)\n",
                static_cast<long long>(peor.count()), inactivas.reconexiones());
    // Some 10 ms here; 30 s (no answer) when each idle connection held a thread.
    EXPECT_LT(peor, con_carga(2, carga));
}

// A state as large as a 400-entry bank's, written from the cached summaries at each request as
// the real state route does.
Json banco_grande() {
    Json banco = Json::array();
    for (int i = 0; i < 400; ++i) {
        Json e = Json::object();
        e["id"] = "G" + std::to_string(10000 + i);
        for (int k = 0; k < 68; ++k)
            e["campo_" + std::to_string(k)] = k % 2 ? Json(1.25 * i + k) : Json("valor " + std::to_string(k));
        banco.push_back(std::move(e));
    }
    return banco;
}

// Three hundred clients ask for a state as large as a 400-entry bank's and never read it, while
// every core is busy: the page's own polls are still answered promptly.
TEST_F(Asedio, NoLectoresNoFrenanLaPaginaEnUnaMaquinaCargada) {
    const double carga_previa = carga_de_la_maquina();
    const Json banco = banco_grande();
    const std::array<Ruta, 1> rutas{{{"/api/estado", false, [&](const Peticion& p) {
                                          if (!p.param("id").empty()) return eco(p);
                                          // As long as the real one takes on a busy machine.
                                          std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                          Json s = Json::object();
                                          s["banco"] = banco;
                                          return Respuesta{200, "application/json", comun::escribir_json(s)};
                                      }}}};
    m.rutas = rutas;
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    std::atomic<bool> fin{false};
    std::vector<std::thread> carga;
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
        carga.emplace_back([&] {
            volatile unsigned long x = 0;
            while (!fin) x = x + 1;
        });
    {
        const auto inicio = Reloj::now();
        const auto tamano = crudo_http(srv.puerto, "GET /api/estado HTTP/1.1\r\nHost: " + HOST + "\r\n\r\n").size();
        std::printf("un estado de %zu KB en %lld ms\n", tamano / 1024,
                    static_cast<long long>((Reloj::now() - inicio) / std::chrono::milliseconds(1)));
    }
    std::vector<int> mudos;
    for (int i = 0; i < 300; ++i) {
        mudos.push_back(conectar(srv.puerto));
        enviar_todo(mudos.back(), "GET /api/estado HTTP/1.1\r\nHost: " + HOST + "\r\n\r\n");
    }
    std::chrono::milliseconds peor{0};
    for (int i = 0; i < 3; ++i) peor = std::max(peor, pedir_estado(srv.puerto, std::to_string(i)));
    fin = true;
    for (auto& h : carga) h.join();
    for (int fd : mudos) ::close(fd);
    std::printf("estado junto a 300 clientes que no leen, máquina cargada: el más lento en %lld ms\n",
                static_cast<long long>(peor.count()));
    // Some 0.3 to 0.6 s here; seconds when every request waiting was served before the page's.
    EXPECT_LT(peor, con_carga(SANEADO ? 10 : 2, carga_previa));
}

// Idle connections that reconnect as soon as they are cut, for a few seconds, while the page
// polls a large state: once they stop the server's memory is back near where it was.
TEST_F(Asedio, MemoriaVuelveTrasReconexiones) {
    if (SANEADO) GTEST_SKIP() << "the sanitizers keep freed memory aside: resident sizes say nothing here";
    const Json banco = banco_grande();
    const std::array<Ruta, 1> rutas{{{"/api/estado", false, [&](const Peticion&) {
                                          Json s = Json::object();
                                          s["banco"] = banco;
                                          return Respuesta{200, "application/json", comun::escribir_json(s)};
                                      }}}};
    m.rutas = rutas;
    m.plazo_cabeceras = std::chrono::milliseconds(200);
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::string pedir = "GET /api/estado HTTP/1.1\r\nHost: " + HOST + "\r\n\r\n";
    ASSERT_GT(crudo_http(srv.puerto, pedir).size(), 500000u);
    const std::size_t antes = residente();
    long reconexiones = 0;
    std::atomic<int> sondeos{0};
    {
        Inactivas inactivas(srv.puerto, 100, 8);
        // Several pages polling at once: each state is written on whichever thread serves it.
        std::vector<std::thread> paginas;
        for (int k = 0; k < 6; ++k)
            paginas.emplace_back([&] {
                for (const auto fin = Reloj::now() + std::chrono::seconds(5); Reloj::now() < fin; ++sondeos)
                    crudo_http(srv.puerto, pedir);
            });
        for (auto& h : paginas) h.join();
        reconexiones = inactivas.reconexiones();
    }
    const std::size_t mb = 1 << 20;
    hasta([&] { return residente() < antes + 64 * mb; }, std::chrono::seconds(3));
    const std::size_t despues = residente();
    std::printf("memoria: antes %zu MB, después de %ld reconexiones y %d estados %zu MB\n", antes / mb, reconexiones,
                sondeos.load(), despues / mb);
    EXPECT_GT(reconexiones, 100);
    EXPECT_LT(despues, antes + 64 * mb);
}

// Action bodies that stop before their end, or pass the limit, are never acted on: a cut
// request must not save settings with whatever arrived first.
TEST_F(Asedio, CuerposDeAccionCortadosOGrandesNoSeAplican) {
    m.plazo_cuerpo = std::chrono::milliseconds(300);
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::string objeto = R"({"accion": "guardar_ajustes", "capital": 7777})";
    // A valid object padded with blanks to n bytes.
    auto cuerpo = [&](std::size_t n) { return objeto + std::string(n - objeto.size(), ' '); };
    auto post = [&](const std::string& extra) {
        return "POST /api/accion HTTP/1.1\r\nHost: " + HOST + "\r\nX-Token: " + TOK + "\r\n" + extra + "\r\n";
    };
    auto troceado = [](const std::string& t) {
        char tam[32];
        std::snprintf(tam, sizeof tam, "%zx\r\n", t.size());
        return tam + t + "\r\n";
    };
    enum class Fin { cierra, medio_cierra, calla, lee };
    struct Caso {
        const char* nombre;
        std::string envio;
        Fin fin;
    } casos[] = {
        {"longitud de 30.000, cortada tras 20.001 bytes", post("Content-Length: 30000\r\n") + cuerpo(20001), Fin::cierra},
        {"longitud de 30.000, medio cerrada tras 20.001 bytes", post("Content-Length: 30000\r\n") + cuerpo(20001),
         Fin::medio_cierra},
        {"longitud de 30.000, entera", post("Content-Length: 30000\r\n") + cuerpo(30000), Fin::lee},
        {"longitud de 20.001, entera", post("Content-Length: 20001\r\n") + cuerpo(20001), Fin::lee},
        {"trozo de tamaño enorme, cortado", post("Transfer-Encoding: chunked\r\n") + "ffffffffffffffff\r\n" + cuerpo(20001),
         Fin::cierra},
        {"trozo de tamaño enorme, medio cerrado",
         post("Transfer-Encoding: chunked\r\n") + "ffffffffffffffff\r\n" + cuerpo(20001), Fin::medio_cierra},
        {"trozo de tamaño enorme que calla", post("Transfer-Encoding: chunked\r\n") + "ffffffffffffffff\r\n" + cuerpo(20001),
         Fin::calla},
        {"trozos enteros que pasan del límite",
         post("Transfer-Encoding: chunked\r\n") + troceado(cuerpo(15000)) + troceado(std::string(15000, ' ')) + "0\r\n\r\n",
         Fin::lee},
        {"trozos sin el último", post("Transfer-Encoding: chunked\r\n") + troceado(cuerpo(100)), Fin::medio_cierra},
        {"longitud de 100 que calla a los 60", post("Content-Length: 100\r\n") + cuerpo(60), Fin::calla},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const long antes = srv.s.cerradas();
        int fd = conectar(srv.puerto);
        enviar_todo(fd, caso.envio);
        if (caso.fin == Fin::medio_cierra) ::shutdown(fd, SHUT_WR);
        if (caso.fin == Fin::cierra) ::close(fd);
        if (caso.fin != Fin::cierra) {
            const auto r = respuesta(fd, std::chrono::seconds(10));
            ::close(fd);
            EXPECT_EQ(r.find("HTTP/1.1 200"), std::string::npos) << r.substr(0, 200);
            // A declared length past the limit is refused before the body; chunks past it are cut.
            if (caso.fin == Fin::lee && caso.envio.find("Content-Length") != std::string::npos) {
                EXPECT_EQ(r.rfind("HTTP/1.1 413", 0), 0u) << r.substr(0, 200);
            }
        }
        ASSERT_TRUE(hasta([&] { return srv.s.cerradas() > antes; }, std::chrono::seconds(10)));
        EXPECT_TRUE(acciones.empty());
        acciones.clear();
    }
    // The same object whole and within the limit is acted on, by length or by chunks.
    for (const std::string& envio : {post("Content-Length: 20000\r\n") + cuerpo(20000),
                                     post("Transfer-Encoding: chunked\r\n") + troceado(cuerpo(20000)) + "0\r\n\r\n"}) {
        acciones.clear();
        int fd = conectar(srv.puerto);
        enviar_todo(fd, envio);
        const auto r = respuesta(fd, std::chrono::seconds(10));
        ::close(fd);
        EXPECT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << r.substr(0, 200);
        ASSERT_EQ(acciones.size(), 1u);
        EXPECT_EQ(acciones[0]["capital"], 7777);
    }
}

// A NUL or another control byte in the request line or a header refuses the request before any
// route or action runs.
TEST_F(Asedio, BytesDeControlSeRechazan) {
    std::atomic<int> servidas{0};
    const std::array<Ruta, 1> rutas{{{"/api/estado", false, [&](const Peticion& p) {
                                          ++servidas;
                                          return eco(p);
                                      }}}};
    m.rutas = rutas;
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    const std::string host = "Host: " + HOST + "\r\n";
    const std::string accion = "X-Token: " + TOK + "\r\nContent-Length: 2\r\n\r\n{}";
    using namespace std::string_literals;
    struct Caso {
        const char* nombre;
        std::string peticion;
    } casos[] = {
        {"NUL en el nombre de una cabecera", "POST /api/accion HTTP/1.1\r\n" + host + "X-\0A: a\r\n"s + accion},
        {"NUL en el método", "PO\0ST /api/accion HTTP/1.1\r\n"s + host + accion},
        {"control en el nombre de una cabecera", "POST /api/accion HTTP/1.1\r\n" + host + "X-\x01" "A: a\r\n" + accion},
        {"control en un valor", "POST /api/accion HTTP/1.1\r\n" + host + "X-A: a\x01" "b\r\n" + accion},
        {"DEL en un valor", "POST /api/accion HTTP/1.1\r\n" + host + "X-A: a\x7F" "b\r\n" + accion},
        {"escape en el Host", "GET /api/estado HTTP/1.1\r\nHost: \x1B" + HOST + "\r\n\r\n"},
        {"control en el destino", "GET /api/estado?q=\x01 HTTP/1.1\r\n" + host + "\r\n"},
        {"tabulador en el destino", "GET /api/estado?q=\t HTTP/1.1\r\n" + host + "\r\n"},
        {"control en el método", "GE\x01T /api/estado HTTP/1.1\r\n" + host + "\r\n"},
        {"CR sola en un valor", "GET /api/estado HTTP/1.1\r\nX: a\rb\r\n" + host + "\r\n"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto r = crudo_http(srv.puerto, caso.peticion);
        EXPECT_TRUE(r.empty() || r.rfind("HTTP/1.1 4", 0) == 0 || r.rfind("HTTP/1.1 5", 0) == 0) << r.substr(0, 200);
    }
    EXPECT_EQ(servidas, 0);
    EXPECT_TRUE(acciones.empty());
}

// Memory of this process that is its own (heap and stacks), in bytes: a mapped file's pages are
// the system's page cache, given back under pressure.
std::size_t anonima() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char linea[256];
    std::size_t kb = 0;
    while (f && std::fgets(linea, sizeof linea, f))
        if (std::sscanf(linea, "RssAnon: %zu kB", &kb) == 1) break;
    if (f) std::fclose(f);
    return kb * 1024;
}

// An upload much larger than the memory bound goes to disk as it arrives: the server's memory
// stays within 64 MiB of where it was until the import starts.
TEST_F(Asedio, SubidaNoSeGuardaEnMemoria) {
    if (SANEADO) GTEST_SKIP() << "the sanitizers keep freed memory aside: resident sizes say nothing here";
    std::size_t recibidos = 0;
    std::atomic<bool> importando{false};
    m.importar = [&](std::string_view texto, const std::string&, const std::string&, const std::string&,
                     const std::string&) {
        importando = true;
        recibidos = texto.size();
        return Resultado{true, "ok"};
    };
    EnMarcha srv(m);
    ASSERT_GT(srv.puerto, 0);
    std::string bloque;
    while (bloque.size() < (1u << 20)) bloque += "2024-01-02 03:04,1.1,1.2,1.0,1.15,100\n";
    const std::size_t bloques = 160;
    ASSERT_LT(pedir_estado(srv.puerto, "0"), std::chrono::seconds(5));
    const std::size_t antes = anonima();
    std::atomic<std::size_t> pico{antes};
    std::atomic<bool> fin{false};
    std::thread medir([&] {
        while (!fin && !importando) {
            pico = std::max(pico.load(), anonima());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int fd = conectar(srv.puerto);
    ASSERT_TRUE(enviar_todo(fd, "POST /api/importar?sim=X HTTP/1.1\r\nHost: " + HOST + "\r\nX-Token: " + TOK +
                                    "\r\nContent-Length: " + std::to_string(bloque.size() * bloques) + "\r\n\r\n"));
    for (std::size_t i = 0; i < bloques; ++i) ASSERT_TRUE(enviar_todo(fd, bloque));
    const auto r = respuesta(fd, std::chrono::seconds(60));
    ::close(fd);
    fin = true;
    medir.join();
    const std::size_t mb = 1 << 20;
    std::printf("subida de %zu MB: memoria antes %zu MB, pico mientras llega %zu MB\n", bloque.size() * bloques / mb,
                antes / mb, pico / mb);
    EXPECT_NE(r.find(R"({"ok": true, "texto": "ok"})"), std::string::npos) << r.substr(0, 200);
    EXPECT_EQ(recibidos, bloque.size() * bloques);
    EXPECT_LT(pico - antes, 64 * mb);
}

}  // namespace
}  // namespace servidor

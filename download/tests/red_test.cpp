#include "download/red.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <fstream>
#include <optional>

#include "common/plataforma.hpp"
#include "download/modulo.hpp"
#include "download/tests/entorno_prueba.hpp"
#include "download/tests/servidor_prueba.hpp"
#include "testing/red.hpp"

namespace descargar {
namespace {

using namespace std::chrono_literals;
using prueba::cuerpo;
using prueba::estado;
using Tipo = ErrorDescarga::Tipo;

constexpr std::chrono::year_month_day HOY{std::chrono::year{2018} / 3 / 15};

// Sets an environment variable for the test and restores it after.
class Variable {
public:
    // The old value is read in the initialiser list, before the body overwrites it. The name is
    // kept as a pointer, so it has to outlive this object; a string literal does.
    Variable(const char* nombre, const std::string& valor) : nombre_(nombre), antes_(comun::entorno(nombre)) {
        comun::fijar_entorno(nombre, valor);
        reiniciar();
    }
    // A variable that had no value before is removed, not left behind with the test's path.
    // ElBundleIncluidoPorDefecto needs ORVANTA_CA to be absent.
    ~Variable() {
        if (antes_)
            comun::fijar_entorno(nombre_, *antes_);
        else
            ::unsetenv(nombre_);
        reiniciar();
    }

private:
    const char* nombre_;
    std::optional<std::string> antes_;
};

// Fetches with two tries and a wait of 1, so a failure that was wrongly retried would show up as a
// second request or a recorded wait. When nothing is thrown it marks the test as failed and
// returns Tipo::valor just to have a result.
Tipo tipo_del_fallo(const std::string& url, std::int64_t tope = TOPE_CUERPO) {
    try {
        bajar(url, 2, 1, 5, tope);
    } catch (const ErrorDescarga& e) {
        return e.tipo();
    }
    ADD_FAILURE() << "sin fallo: " << url;
    return Tipo::valor;
}

class Bajar : public ::testing::Test {
protected:
    prueba::CarpetaDatos datos;
    prueba::RelojPrueba reloj{HOY};
    prueba::ServidorPrueba srv;
};

// The second scripted answer is bait: a retry would fetch "no". One request and no waits show that
// a 404 is a final answer, given as empty bytes and not as nullopt.
TEST_F(Bajar, UnCuatrocientosCuatroDaBytesVaciosAlMomento) {
    srv.guion("/a", {estado(404), cuerpo("no")});
    const auto r = bajar(srv.base() + "/a");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "");
    EXPECT_EQ(srv.cuantas("/a"), 1u);
    EXPECT_TRUE(reloj.esperas().empty());
}

// The result equals that of a 404, so a caller cannot tell the two apart from the bytes.
TEST_F(Bajar, ExitoConCuerpoVacioDaBytesVacios) {
    srv.guion("/a", {cuerpo("")});
    const auto r = bajar(srv.base() + "/a");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "");
    EXPECT_TRUE(reloj.esperas().empty());
}

// The n-th failed try is followed by a wait of n times espera, the last try included: four 500s
// with espera 4 give 4, 8, 12 and 16.
TEST(BajarIntentos, EsperasTrasCadaIntentoFallido) {
    struct Caso {
        const char* nombre;
        std::vector<int> estados;  // 200 answers "ok"
        int intentos;
        double espera;
        std::optional<std::string> cuerpo;
        std::vector<double> esperas;
        std::size_t peticiones;
    };
    // In the row with 502 and 404, the first try costs a wait of 4 and the second ends the fetch
    // with "", leaving two tries unused. Zero tries send no request and give nullopt, which
    // compares different from "".
    const Caso casos[] = {
        {"tres 500 y un éxito", {500, 500, 500, 200}, 4, 4, "ok", {4, 8, 12}, 4},
        {"cuatro 500", {500, 500, 500, 500}, 4, 4, std::nullopt, {4, 8, 12, 16}, 4},
        {"dos intentos de espera 1", {503, 503}, 2, 1, std::nullopt, {1, 2}, 2},
        {"cero intentos", {200}, 0, 4, std::nullopt, {}, 0},
        {"un 502 y luego 404", {502, 404}, 4, 4, "", {4}, 2},
        {"un 301 sin destino es un intento fallido", {301, 200}, 3, 3, "ok", {3}, 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new clock and server for each row, so that the recorded waits and the request count
        // start from zero.
        prueba::CarpetaDatos datos;
        prueba::RelojPrueba reloj{HOY};
        prueba::ServidorPrueba srv;
        std::vector<prueba::Respuesta> guion;
        // Codes other than 200 get a bare status, which is why the 301 arrives without a Location.
        for (int e : c.estados) guion.push_back(e == 200 ? cuerpo("ok") : estado(e));
        srv.guion("/x", guion);
        EXPECT_EQ(bajar(srv.base() + "/x", c.intentos, c.espera, 5), c.cuerpo);
        EXPECT_EQ(reloj.esperas(), c.esperas);
        EXPECT_EQ(srv.cuantas("/x"), c.peticiones);
    }
}

// The 500 forces a second request, so the header and the query are checked on the retry as well as
// on the first try.
TEST_F(Bajar, CadaPeticionLlevaElAgenteDeOrvanta) {
    srv.guion("/x", {estado(500), cuerpo("ok")});
    ASSERT_TRUE(bajar(srv.base() + "/x?a=1&b=dos"));
    const auto ps = srv.peticiones();
    ASSERT_EQ(ps.size(), 2u);
    for (const auto& p : ps) {
        EXPECT_EQ(p.cabecera("User-Agent"), "Mozilla/5.0 (Orvanta)");
        EXPECT_EQ(p.consulta, "a=1&b=dos");
    }
}

// The silence of 20 s far exceeds the limit of 1 s given to bajar, so finishing within 10 s proves
// that the client gave up by itself.
TEST_F(Bajar, UnServidorCalladoMasDeTiempoEsUnIntentoFallido) {
    prueba::Respuesta lento = cuerpo("tarde");
    lento.demora = 20;  // cut short when the server stops
    srv.guion("/x", {lento});
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(bajar(srv.base() + "/x", 1, 0, 1), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);  // about 2 s; more on a loaded machine
    // With braces this is a vector holding the single value 0, not an empty one: the failed try
    // still asks for its wait, of length 0.
    EXPECT_EQ(reloj.esperas(), std::vector<double>{0});
}

TEST_F(Bajar, ConexionRechazadaEsUnIntentoFallido) {
    const ::prueba::PuertoCerrado cerrado;
    EXPECT_EQ(bajar(cerrado.base() + "/x", 2, 1, 5), std::nullopt);
    EXPECT_EQ(reloj.esperas(), (std::vector<double>{1, 2}));
}

// These failures are thrown at once: asking again would not cure an oversized body or a malformed
// address, and a body cut short is not retried either. The cut answer announces 100000 bytes and
// sends 50000.
TEST_F(Bajar, FallosQueLleganAlLlamanteSinReintentar) {
    std::string grande(1000, 'x');
    srv.guion("/grande", {cuerpo(grande)});
    prueba::Respuesta cortada = cuerpo(std::string(100000, 'y'));
    cortada.cortada = true;
    srv.guion("/cortada", {cortada});

    EXPECT_EQ(tipo_del_fallo(srv.base() + "/grande", 100), Tipo::demasiado_grande);
    EXPECT_EQ(tipo_del_fallo(srv.base() + "/cortada"), Tipo::cortada);
    EXPECT_EQ(tipo_del_fallo("ftp://127.0.0.1/x"), Tipo::direccion);
    EXPECT_EQ(tipo_del_fallo("sin esquema"), Tipo::direccion);
    EXPECT_EQ(tipo_del_fallo("http://[::1/x"), Tipo::direccion);
    // Counted before the last fetch of this test, which asks for /grande a second time.
    EXPECT_EQ(srv.cuantas("/grande"), 1u);
    EXPECT_EQ(srv.cuantas("/cortada"), 1u);
    EXPECT_TRUE(reloj.esperas().empty());
    // Exactly at the cap is fine.
    EXPECT_EQ(bajar(srv.base() + "/grande", 1, 1, 5, 1000), grande);
}

TEST_F(Bajar, RedireccionDentroDeHttpEnUnaDireccionDePrueba) {
    srv.guion("/a", {prueba::redireccion(srv.base() + "/b")});
    srv.guion("/b", {cuerpo("destino")});
    EXPECT_EQ(bajar(srv.base() + "/a"), "destino");
}

TEST_F(Bajar, ComoMuchoDiezRedirecciones) {
    // Builds the chain /r0 to /r1 and so on, with Locations that hold a path and no host. The
    // script set for /r11 just below replaces its redirection, so the chain ends there: ten hops
    // from /r1, eleven from /r0. The eleventh makes the try fail; it does not throw.
    for (int i = 0; i < 12; ++i) srv.guion("/r" + std::to_string(i), {prueba::redireccion("/r" + std::to_string(i + 1))});
    srv.guion("/r11", {cuerpo("lejos")});
    srv.guion("/r12", {cuerpo("lejos")});
    EXPECT_EQ(bajar(srv.base() + "/r1", 1, 1, 5), "lejos");  // 10 redirections
    EXPECT_EQ(bajar(srv.base() + "/r0", 1, 1, 5), std::nullopt);  // 11
}

// A clock whose waits move its steady time on, so that a test sees the time limit of Enlace
// without waiting for it.
class RelojQueAvanza {
public:
    // The clock's functions capture this, so the object must stay in place while they are
    // installed; the mutex member already rules out copies.
    RelojQueAvanza() {
        Reloj r;
        r.hoy = [] { return HOY; };
        // Read without the mutex, hence the atomic. The read and the write in dormir are two
        // separate steps, and the lock held there keeps two waits from losing one another's
        // seconds.
        r.monotono = [this] { return segundos_.load(); };
        r.dormir = [this](double s) {
            std::lock_guard lock(m_);
            esperas_.push_back(s);
            segundos_ = segundos_.load() + s;
        };
        instalar_reloj(std::move(r));
    }
    // Puts the system clock back before the members that the installed functions use are
    // destroyed.
    ~RelojQueAvanza() { instalar_reloj(reloj_sistema()); }
    std::vector<double> esperas() const {
        std::lock_guard lock(m_);
        return esperas_;
    }

private:
    mutable std::mutex m_;
    std::vector<double> esperas_;
    std::atomic<double> segundos_{1000};
};

TEST(BajarConEnlace, SinRespuestaSeAcabaTrasSusIntentosOAlMinuto) {
    prueba::CarpetaDatos datos;
    prueba::ServidorPrueba srv;
    srv.guion("/500", {estado(500)});
    const ::prueba::PuertoCerrado cerrado;
    const std::string cerrada = cerrado.base();
    struct Caso {
        const char* nombre;
        std::string url;
        int intentos;
        double espera;
        bool respondido_antes;
        bool sin_conexion;  // ends with ErrorDescarga sin_conexion, else with nothing
        std::vector<double> esperas;
    };
    // With nothing heard from the source, bajar throws and skips the wait after the last try: 3
    // and 6, without the 9. An earlier answer, or an HTTP error, keeps the usual 3, 6, 9 and
    // returns nothing. In the last row 10 + 20 + 30 reaches 60 seconds on this clock, so no wait
    // of 40 follows although ten tries are allowed.
    const Caso casos[] = {
        {"rechazada: sin espera tras el último intento", cerrada + "/x", 3, 3, false, true, {3, 6}},
        {"rechazada tras una respuesta: la tabla de siempre", cerrada + "/x", 3, 3, true, false, {3, 6, 9}},
        {"respuestas HTTP: la tabla de siempre", srv.base() + "/500", 3, 3, false, false, {3, 6, 9}},
        {"rechazada con muchos intentos: hasta pasar el límite", cerrada + "/x", 10, 10, false, true, {10, 20, 30}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RelojQueAvanza reloj;
        // New for each row, because an Enlace remembers whether its source answered and whether it
        // was given up.
        Enlace enlace("Prueba");
        if (c.respondido_antes) enlace.respondio();
        // Stays empty when bajar returns normally, so has_value() below tells which of the two
        // endings took place.
        std::optional<std::string> texto;
        try {
            EXPECT_EQ(bajar(c.url, c.intentos, c.espera, 5, TOPE_CUERPO, &enlace), std::nullopt);
        } catch (const ErrorDescarga& e) {
            EXPECT_EQ(e.tipo(), Tipo::sin_conexion);
            texto = e.what();
        }
        ASSERT_EQ(texto.has_value(), c.sin_conexion);
        if (texto) {
            EXPECT_EQ(*texto, "No hay conexión con Prueba: " + cerrada.substr(7) + " rechaza la conexión o no se puede llegar a él");
        }
        EXPECT_EQ(reloj.esperas(), c.esperas);
    }
    EXPECT_EQ(srv.cuantas("/500"), 3u);
}

// HTTPS against a certificate authority made by the test.
class Tls : public ::testing::Test {
protected:
    // Writes the bundles that the tests choose between: the authority that signs both servers, an
    // unrelated one, an empty file, and PEM markers around text that is no certificate.
    void SetUp() override {
        ca_ruta = datos.ruta() / "ca.pem";
        autoridad.escribir_pem(ca_ruta);
        otra.escribir_pem(datos.ruta() / "otra.pem");
        std::ofstream(datos.ruta() / "vacio.pem").flush();
        std::ofstream(datos.ruta() / "basura.pem") << "-----BEGIN CERTIFICATE-----\nno\n-----END CERTIFICATE-----\n";
    }
    prueba::CarpetaDatos datos;
    prueba::RelojPrueba reloj{HOY};
    // Declared ahead of the servers, whose constructors ask autoridad for their certificates;
    // members are built in declaration order.
    prueba::AutoridadPrueba autoridad, otra;
    prueba::ServidorPrueba srv{autoridad, "127.0.0.1"};
    prueba::ServidorPrueba otro_nombre{autoridad, "otro.prueba"};
    std::filesystem::path ca_ruta;
};

TEST_F(Tls, TablaDeAlmacenesDeConfianza) {
    srv.guion("/x", {cuerpo("seguro")});
    otro_nombre.guion("/x", {cuerpo("seguro")});
    struct Caso {
        const char* nombre;
        std::string bundle;
        bool usa_bundle;
        bool servidor_otro_nombre;
        std::optional<std::string> cuerpo;
    };
    // A missing, empty or unreadable bundle leaves SSL().bundle without a value. The system store
    // is used then, and it does not know the test's authority, so those fetches fail too.
    const Caso casos[] = {
        {"la CA de la prueba", ca_ruta.string(), true, false, "seguro"},
        {"otra CA", (datos.ruta() / "otra.pem").string(), true, false, std::nullopt},
        {"certificado de otro nombre", ca_ruta.string(), true, true, std::nullopt},
        {"sin bundle: el almacén del sistema", (datos.ruta() / "no-existe.pem").string(), false, false, std::nullopt},
        {"bundle vacío: el almacén del sistema", (datos.ruta() / "vacio.pem").string(), false, false, std::nullopt},
        {"bundle sin certificado válido", (datos.ruta() / "basura.pem").string(), false, false, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Variable ca("ORVANTA_CA", c.bundle);
        EXPECT_EQ(SSL().bundle.has_value(), c.usa_bundle);
        const auto& s = c.servidor_otro_nombre ? otro_nombre : srv;
        // The clock is shared by all the rows, so the waits of one row are the growth since this
        // point: none on success, two when both tries fail.
        const std::size_t antes = reloj.esperas().size();
        EXPECT_EQ(bajar(s.base() + "/x", 2, 1, 5), c.cuerpo);
        EXPECT_EQ(reloj.esperas().size() - antes, c.cuerpo ? 0u : 2u);
    }
}

TEST_F(Tls, UnCertificadoQueNoEsDeConfianzaLoDiceConElNombreDeLaFuente) {
    Variable ca("ORVANTA_CA", (datos.ruta() / "otra.pem").string());
    srv.guion("/x", {cuerpo("seguro")});
    Enlace enlace("Prueba");
    try {
        bajar(srv.base() + "/x", 3, 3, 5, TOPE_CUERPO, &enlace);
        ADD_FAILURE() << "sin fallo";
    } catch (const ErrorDescarga& e) {
        EXPECT_EQ(e.tipo(), Tipo::sin_conexion);
        const std::string esperado = "El certificado de Prueba no es de confianza (127.0.0.1:" + std::to_string(srv.puerto()) + ": ";
        // Looks for the prefix at position 0 and nowhere else. What follows the open parenthesis
        // is the detail of the TLS failure, which the test leaves free.
        EXPECT_EQ(std::string(e.what()).rfind(esperado, 0), 0u) << e.what();
    }
    EXPECT_EQ(reloj.esperas(), (std::vector<double>{3, 6}));
    EXPECT_FALSE(enlace.respondido());
    // The other fetches of that download end with the same failure without trying.
    EXPECT_THROW(bajar(srv.base() + "/x", 3, 3, 5, TOPE_CUERPO, &enlace), ErrorDescarga);
    // Still the two waits of the first fetch: the Enlace carries the failure over to the second.
    EXPECT_EQ(reloj.esperas().size(), 2u);
}

TEST_F(Tls, RedireccionAHttpsSeSigueYAHttpSeRechaza) {
    Variable ca("ORVANTA_CA", ca_ruta.string());
    prueba::ServidorPrueba plano;
    plano.guion("/b", {cuerpo("en claro")});
    srv.guion("/a", {prueba::redireccion(srv.base() + "/b")});
    srv.guion("/b", {cuerpo("cifrado")});
    srv.guion("/c", {prueba::redireccion(plano.base() + "/b")});
    EXPECT_EQ(bajar(srv.base() + "/a"), "cifrado");
    EXPECT_EQ(tipo_del_fallo(srv.base() + "/c"), Tipo::redireccion);
    // The refusal comes before any contact with the plain server, so nothing is sent in clear.
    EXPECT_EQ(plano.cuantas("/b"), 0u);
}

TEST(ContextoSsl, ElBundleIncluidoPorDefecto) {
    prueba::CarpetaDatos datos;
    // Stops the test when the surrounding environment sets ORVANTA_CA, since the default could not
    // be seen then.
    ASSERT_FALSE(comun::entorno("ORVANTA_CA"));
    ASSERT_TRUE(std::filesystem::exists(bundle_incluido())) << bundle_incluido();
    EXPECT_EQ(contexto_ssl().bundle, bundle_incluido());
}

}  // namespace
}  // namespace descargar

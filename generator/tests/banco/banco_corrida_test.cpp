#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/archivos.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/admision.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/banco_corrida.hpp"
#include "paths/rutas.hpp"
#include "testing/carpeta.hpp"

namespace fs = std::filesystem;
using comun::Json;
using namespace generador;

namespace {

class BancoCorridaTest : public ::testing::Test {
protected:
    void SetUp() override { reiniciar_archivos(); }

    static Json entrada(int numero, double nota = 1.0) {
        const std::string id = "G" + std::to_string(10000 + numero);
        return Json{{"id", id}, {"clave", "X|1h|1|" + id}, {"gen", {{"fam", "rsi"}}}, {"nota", nota},
                    {"examen", nullptr}, {"reserva", nullptr}};
    }
    static Json ids(const Json& banco) {
        Json r = Json::array();
        for (const Json& e : banco) r.push_back(e["id"]);
        return r;
    }
    static Json ids_disco() { return ids(leer(BANCO(), Json::array())); }
    // Another process adds entries to the bank file under its lock.
    static void anadir_ajenas(const Json& nuevas) {
        reescribir_banco([&](Json& banco) {
            for (const Json& e : nuevas) banco.push_back(e);
        });
    }

    prueba::CarpetaTemporal carpeta_{"banco_corrida_test"};
};

TEST_F(BancoCorridaTest, EntradaAjenaSeQuedaYLaArchivadaNo) {
    escribir(BANCO(), Json::array({entrada(1), entrada(2)}));
    BancoCorrida banco = BancoCorrida::leer();
    banco.al_dia(archivadas());
    banco.guardar();

    // Meanwhile: an exam for one of the run's entries, a hand-made save and an entry whose id
    // is archived.
    guardar_resultado("G10002", "examen", Json{{"aprobado", true}});
    anadir_ajenas(Json::array({entrada(7), entrada(8)}));
    escribir(_arch().second, Json::array({"G10008"}));
    ASSERT_TRUE(banco.admitir(entrada(3)));

    const BancoCorrida::Llegadas llegadas = banco.al_dia(archivadas());
    EXPECT_EQ(llegadas.ids, std::vector<std::string>{"G10007"});
    EXPECT_EQ(llegadas.claves, std::vector<std::string>{"X|1h|1|G10007"});
    banco.guardar();
    EXPECT_EQ(ids_disco(), Json::array({"G10001", "G10002", "G10003", "G10007"}));
    EXPECT_EQ(banco.lista()[1]["examen"], (Json{{"aprobado", true}}));

    // The foreign entry is the run's own from now on: a file the run wrote brings nothing new.
    EXPECT_TRUE(banco.al_dia(archivadas()).ids.empty());
}

TEST_F(BancoCorridaTest, LaQueSalioParaHacerSitioNoVuelve) {
    Json llena = Json::array();
    for (int i = 1; i <= static_cast<int>(MAX_FAMILIA); ++i) llena.push_back(entrada(i, 1.0 + i));
    escribir(BANCO(), llena);
    BancoCorrida banco = BancoCorrida::leer();
    banco.al_dia(archivadas());
    banco.guardar();

    // The newcomer pushes the family's worst out in memory; the file still holds it when
    // another process adds its own entry.
    ASSERT_TRUE(banco.admitir(entrada(100, 500.0)));
    anadir_ajenas(Json::array({entrada(200)}));
    banco.al_dia(archivadas());
    banco.guardar();
    const Json disco = ids_disco();
    EXPECT_EQ(disco.size(), MAX_FAMILIA + 1);
    EXPECT_EQ(disco.front(), "G10002");
    EXPECT_EQ(disco.back(), "G10200");
    for (const Json& id : disco) EXPECT_NE(id, "G10001");
}

// The run writes its own file from the texts of the entries that did not change: after every
// step the file holds what the store would write for the whole list.
TEST_F(BancoCorridaTest, CadaEscrituraEsLaDelAlmacen) {
    Json con_nan = entrada(4);
    con_nan["nota"] = std::numeric_limits<double>::quiet_NaN();
    escribir(BANCO(), Json::array({entrada(1), entrada(2)}));
    BancoCorrida banco = BancoCorrida::leer();
    const std::function<void()> pasos[] = {
        [] {},
        [&] { ASSERT_TRUE(banco.admitir(entrada(3))); },
        [&] { guardar_resultado("G10002", "examen", Json{{"aprobado", true}}); },
        [&] { guardar_resultado("G10002", "reserva", Json{{"aprobado", false}}); },
        [&] { ASSERT_TRUE(banco.admitir(con_nan)); },
        [&] { guardar_resultado("G10004", "examen", Json{{"aprobado", "sí"}}); },
        [&] { escribir(_arch().second, Json::array({"G10001"})); },
        [&] { ASSERT_TRUE(banco.admitir(entrada(5))); },
        [&] { guardar_resultado("G10003", "examen", Json{{"aprobado", false}}); },
    };
    for (std::size_t i = 0; i < std::size(pasos); ++i) {
        pasos[i]();
        banco.al_dia(archivadas());
        banco.guardar();
        EXPECT_EQ(comun::leer_texto(BANCO()), texto_almacen(banco.lista())) << "paso " << i;
    }
    EXPECT_EQ(ids_disco(), Json::array({"G10002", "G10003", "G10004", "G10005"}));
}

// An id twice in the file, each with its own content, as a hand-made save can leave it: when
// the first leaves to make room, the other is written as it is.
TEST_F(BancoCorridaTest, IdRepetidoSeEscribeComoEs) {
    Json lista = Json::array({entrada(1, 0.5)});
    Json otra = entrada(1, 3.0);
    otra["hora"] = "otra";
    lista.push_back(otra);
    for (int i = 2; lista.size() < MAX_FAMILIA - 1; ++i) lista.push_back(entrada(i, 2.0));
    escribir(BANCO(), lista);
    BancoCorrida banco = BancoCorrida::leer();
    for (int nueva : {100, 101}) {
        banco.al_dia(archivadas());
        banco.guardar();
        ASSERT_TRUE(banco.admitir(entrada(nueva, 9.0)));
    }
    banco.al_dia(archivadas());
    banco.guardar();
    const Json disco = leer(BANCO(), Json::array());
    EXPECT_EQ(disco[0], otra);
    EXPECT_EQ(comun::leer_texto(BANCO()), texto_almacen(banco.lista()));
}

// Another process's write that looks like the run's own to the file system (same device, inode,
// size and modification time: a coarse clock, and an atomic rewrite taking the inode number the
// one before it freed) still counts as another's: what it brought is taken in.
TEST_F(BancoCorridaTest, EscrituraAjenaConLaMismaHuella) {
    escribir(BANCO(), Json::array({entrada(1), entrada(2)}));
    BancoCorrida banco = BancoCorrida::leer();
    banco.al_dia(archivadas());
    banco.guardar();
    const auto antes = comun::huella(BANCO());
    ASSERT_TRUE(antes);
    std::string texto = comun::leer_texto(BANCO()).value();
    const auto pos = texto.find("G10002");
    ASSERT_NE(pos, std::string::npos);
    texto.replace(pos, 6, "G10009");
    // Same bytes count, same inode, then the time put back.
    const int fd = ::open(BANCO().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, texto.data(), texto.size(), 0), static_cast<ssize_t>(texto.size()));
    const timespec tiempos[2] = {{0, UTIME_OMIT},
                                 {static_cast<time_t>(antes->modificado_ns / 1000000000),
                                  static_cast<long>(antes->modificado_ns % 1000000000)}};
    ASSERT_EQ(::futimens(fd, tiempos), 0);
    ::close(fd);
    ASSERT_EQ(comun::huella(BANCO()), antes);

    EXPECT_EQ(banco.al_dia(archivadas()).ids, std::vector<std::string>{"G10009"});
    banco.guardar();
    EXPECT_EQ(ids_disco(), Json::array({"G10001", "G10002", "G10009"}));
}

}  // namespace

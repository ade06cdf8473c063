#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Salida {
    int codigo;
    std::string texto;
};

Salida ejecutar(const std::string& orden) {
    Salida s{};
    FILE* p = ::popen((orden + " 2>&1").c_str(), "r");
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) s.texto += buf.data();
    int estado = ::pclose(p);
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return s;
}

TEST(Anfitrion, SinArgumentosMuestraDireccionYCarpeta) {
    auto dir = fs::temp_directory_path() / ("app_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto s = ejecutar("ORVANTA_DATOS=" + dir.string() + " " ORVANTA_BIN_DIR "/orvanta");
    EXPECT_EQ(s.codigo, 0);
    EXPECT_NE(s.texto.find("Orvanta 1.0.1"), std::string::npos);
    EXPECT_NE(s.texto.find("http://127.0.0.1:8710"), std::string::npos);
    EXPECT_NE(s.texto.find(dir.string()), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "registros"));
    fs::remove_all(dir);
}

TEST(Anfitrion, TareaDesconocidaFalla) {
    auto dir = fs::temp_directory_path() / ("app_test2_" + std::to_string(::getpid()));
    auto s = ejecutar("ORVANTA_DATOS=" + dir.string() + " " ORVANTA_BIN_DIR "/orvanta --tarea nada");
    EXPECT_NE(s.codigo, 0);
    EXPECT_NE(s.texto.find("Tarea desconocida: nada. Tareas: generador"), std::string::npos) << s.texto;
    fs::remove_all(dir);
}

TEST(Anfitrion, AyudaYArgumentos) {
    auto dir = fs::temp_directory_path() / ("app_test3_" + std::to_string(::getpid()));
    const std::string orvanta = "ORVANTA_DATOS=" + dir.string() + " " ORVANTA_BIN_DIR "/orvanta";
    for (const char* ayuda : {" --help", " -h"}) {
        SCOPED_TRACE(ayuda);
        auto s = ejecutar(orvanta + ayuda);
        EXPECT_EQ(s.codigo, 0);
        EXPECT_EQ(s.texto.rfind("Uso:\n", 0), 0u) << s.texto;
        for (const char* parte : {"--puerto N", "--tarea <nombre>", "\nTareas: generador\n", dir.c_str()})
            EXPECT_NE(s.texto.find(parte), std::string::npos) << parte;
    }
    struct Caso {
        const char* args;
        int codigo;
        const char* texto;
    };
    const Caso casos[] = {
        {" --puerto 9123", 0, "http://127.0.0.1:9123"},
        {" --puerto 0", 2, "Puerto no válido: «0» (un número de 1 a 65535)."},
        {" --puerto 65536", 2, "Puerto no válido: «65536»"},
        {" --puerto 80x", 2, "Puerto no válido: «80x»"},
        {" --puerto", 2, "Puerto no válido: «»"},
        {" --tarea", 2, "Falta el nombre de la tarea tras --tarea."},
        {" --otra", 2, "Argumento desconocido: --otra (orvanta --help muestra el uso)."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.args);
        auto s = ejecutar(orvanta + c.args);
        EXPECT_EQ(s.codigo, c.codigo);
        EXPECT_NE(s.texto.find(c.texto), std::string::npos) << s.texto;
    }
    fs::remove_all(dir);
}

}  // namespace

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
    EXPECT_NE(s.texto.find("Tarea desconocida: nada"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace

#include "common/procesos.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

namespace {

// A child that ends with `codigo`, its output thrown away.
comun::Proceso hijo(int codigo) {
    comun::SalidaProceso salida;
    salida.registro = "/dev/null";
    return comun::lanzar_separado({"/bin/sh", "-c", "exit " + std::to_string(codigo)},
                                  std::filesystem::temp_directory_path(), salida);
}

TEST(Proceso, MoverSobreOtroSeQuedaConElMovido) {
    comun::Proceso a = hijo(3);
    comun::Proceso b = hijo(5);
    const int pid_b = b.pid();
    ASSERT_GT(pid_b, 0);
    a = std::move(b);
    EXPECT_EQ(a.pid(), pid_b);
    EXPECT_EQ(b.pid(), 0);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(b.esperar(), -1);
    comun::Proceso& mismo = a;
    a = std::move(mismo);
    EXPECT_EQ(a.pid(), pid_b);
    EXPECT_EQ(a.esperar(), 5);
}

}  // namespace

// Every family of the catalogue and the older "patron", both sides, over one fixture: masks of
// the fixture's length, and event counts held against a committed snapshot.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "generator/genoma/catalogo.hpp"
#include "generator/lab/senal.hpp"
#include "generator/tests/fixtura_lab.hpp"
#include "testing/velas.hpp"

namespace {

// Event counts (buy, sell) over 3000 hourly bars of prueba::paseo_con_eventos(3000, 11), parameters at
// the middle of each range. Update only for a deliberate change of a family's rule.
const std::map<std::string, std::pair<long, long>> ESPERADOS = {
#include "generator/tests/eventos_familias.inc"
};

// The middle of each range, whole for whole ranges.
std::vector<double> medios(const generador::Senal& s) {
    std::vector<double> p;
    for (const auto& r : s.rangos())
        p.push_back(r.decimal ? (r.bajo + r.alto) / 2
                              : static_cast<double>(static_cast<long>((r.bajo + r.alto) / 2)));
    if (p.empty()) p.push_back(0);
    return p;
}

TEST(FamiliasTodas, MascarasDelLargoYRecuentoGuardado) {
    const auto D = fixtura::datos(prueba::paseo_con_eventos(3000, 11));
    std::map<std::string, std::pair<long, long>> vistos;
    auto contar = [&](const std::string& nombre, std::string_view fam, const std::vector<double>& p) {
        SCOPED_TRACE(nombre);
        const motor::Mascara compra = generador::senal(*D, fam, p, 1);
        const motor::Mascara venta = generador::senal(*D, fam, p, -1);
        EXPECT_EQ(compra.size(), D->n);
        EXPECT_EQ(venta.size(), D->n);
        vistos[nombre] = {compra.contar(), venta.contar()};
    };
    for (const auto& s : generador::SENALES) contar(std::string(s.clave), s.clave, medios(s));
    for (int fila = 0; fila < 5; ++fila) contar("patron " + std::to_string(fila), "patron", {double(fila)});
    EXPECT_EQ(vistos.size(), 58u);

    std::ostringstream tabla;
    for (const auto& [nombre, n] : vistos)
        tabla << "    {\"" << nombre << "\", {" << n.first << ", " << n.second << "}},\n";
    EXPECT_EQ(vistos, ESPERADOS) << "recuentos actuales:\n" << tabla.str();
}

}  // namespace

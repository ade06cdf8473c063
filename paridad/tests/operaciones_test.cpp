// The Expert Advisor's trading decisions (the library's Decidir, fed bar by bar as the
// template feeds it) against the laboratory's trades on the same candles, for seeded random
// genomes; and the small tables of the sizing and the clock check.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <functional>
#include <optional>
#include <tuple>

#include "engine/constantes.hpp"
#include "engine/velas.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/mascaras.hpp"
#include "paridad/mql5.hpp"
#include "paridad/tests/arnes.hpp"
#include "paridad/tests/casos_senal.hpp"
#include "paridad/tests/laboratorio.hpp"
#include "ta/ta.hpp"
#include "testing/velas.hpp"

namespace bib_operar {
using namespace mql5;
#include "biblioteca.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"
}  // namespace bib_operar

namespace bib_genomas {
using namespace mql5;
#include "genomas.inc"
#include "paridad/tests/biblioteca_en_cpp.inc"
}  // namespace bib_genomas

namespace {

using comun::Json;
namespace b = bib_operar;

using paridad::Operacion;
using paridad::texto;
using paridad::MOTIVOS;

// What the template does on every new bar, replayed over the loaded series from bar ini to
// the last but one (the last has no next open): closed trades, the one still open, and how
// many orders went unfilled.
struct Repeticion {
    std::vector<Operacion> ops;
    std::optional<Operacion> abierta;
    long canceladas = 0, movidas = 0;
};

Repeticion repetir(const motor::Mascara& compra, const motor::Mascara& venta, const b::Arr& atr, int ini) {
    Repeticion r;
    // The series grow one bar a call, as the terminal's do: a decision that read a later bar
    // than b would fall outside them.
    const b::Arr o = b::O, h = b::H, l = b::L, c = b::C, t = b::T;
    const b::ArrI dia = b::NYDIA;
    const int n = b::N;
    auto hasta = [&](int m) {
        for (auto [x, todo] : {std::pair{&b::O, &o}, std::pair{&b::H, &h}, std::pair{&b::L, &l}, std::pair{&b::C, &c}})
            x->datos.assign(todo->datos.begin(), todo->datos.begin() + m);
        b::NYDIA.datos.assign(dia.datos.begin(), dia.datos.begin() + m);
        b::N = m;
    };
    hasta(ini);
    for (int j = ini; j + 1 < n; ++j) {
        for (auto [x, todo] : {std::pair{&b::O, &o}, std::pair{&b::H, &h}, std::pair{&b::L, &l}, std::pair{&b::C, &c}})
            x->datos.push_back(todo->datos[static_cast<std::size_t>(j)]);
        b::NYDIA.datos.push_back(dia.datos[static_cast<std::size_t>(j)]);
        b::N = j + 1;
        const int estado = b::P_ESTADO;
        const int senal_antes = b::P_SENAL;
        const int accion = b::Decidir(j, compra[j], venta[j], atr[j], o[j + 1], t[j + 1]);
        r.canceladas += accion == b::ACC_CANCELAR;
        r.movidas += accion == b::ACC_MOVER;
        if ((accion == b::ACC_SALIDA || accion == b::ACC_CERRAR) && (estado != 0)) {
            r.ops.push_back({senal_antes, b::P_ENTRADA, b::S_BARRA, b::P_LADO, b::S_MOTIVO, b::P_PE, b::S_PRECIO});
        }
    }
    hasta(n);
    if (b::P_ESTADO == 2) r.abierta = Operacion{b::P_SENAL, b::P_ENTRADA, -1, b::P_LADO, 0, b::P_PE, 0};
    // An order still waiting for the last bar, which the laboratory fills there.
    if (b::P_ESTADO == 1) r.abierta = Operacion{b::P_SENAL, b::N - 1, -1, b::P_LADO, 0, 0, 0};
    return r;
}

// Counts of a parity run.
struct Cuenta {
    std::map<std::string, long> vistos;  // exits by reason, and by reason and entry order
    long operaciones = 0, genomas = 0, canceladas = 0, movidas = 0;
};

// Entry masks of genome number k for a side: the signal with every filter.
using Mascaras = std::function<motor::Mascara(int k, const Json& x, int lado)>;

// The genomes on one market of time frame tf, the masks from `mascaras`: the library's trades
// against the laboratory's, every one.
void paridad_en(const motor::Velas& velas, const char* tf, const std::vector<Json>& genomas, const Mascaras& mascaras,
                Cuenta& cuenta) {
    motor::Mercados ms;
    const motor::Clave k{"forex", "EURUSD"};
    ms.poner(k, std::make_shared<const motor::Velas>(velas));
    generador::LabGen lab{std::move(ms)};
    // The candles as they are, in the strategy's own time frame.
    lab.poner_datos(k, tf, std::make_shared<const motor::Datos>(velas));
    const auto D = lab.datos(k, tf);
    b::cargar(*D);
    b::Arr atr;
    b::ATR(14, atr);
    const int ini = std::max<int>(motor::primera_barra(*D, D->ts[0]), motor::CALENTAR);

    Json cfg = {{"tf", tf}, {"clase", "forex"}, {"sim", "EURUSD"}};
    auto& vistos = cuenta.vistos;
    for (std::size_t caso = 0; caso < genomas.size(); ++caso) {
        const Json& x = genomas[caso];
        // Buying, selling and both sides in turn.
        const int lado = caso % 3 == 0 ? 1 : caso % 3 == 1 ? -1 : 0;
        cfg["lado"] = lado;
        const Json c = generador::dic(cfg, x);
        SCOPED_TRACE("genoma " + std::to_string(caso) + " lado " + std::to_string(lado) + ": " + comun::escribir_json(x));
        std::vector<motor::Operacion> esperadas;
        motor::Mascara compra(D->n), venta(D->n);
        try {
            esperadas = lab.correr(c, {k}, D->ts[0], D->ts.back() + 1);
            // A side's signal is the other's opposite one, read by the exit "contraria".
            const bool contraria = x["salida"] == "contraria";
            if (lado >= 0 || contraria) compra = mascaras(static_cast<int>(caso), x, 1);
            if (lado <= 0 || contraria) venta = mascaras(static_cast<int>(caso), x, -1);
        } catch (const comun::Error&) {
            continue;  // a gene the laboratory refuses on this market
        }
        ++cuenta.genomas;
        const std::string salida = x["salida"];
        const Json en = x.value("entrada", Json::object());
        const int entrada = en.value("tipo", "") == "stop" ? 1 : en.value("tipo", "") == "limite" ? 2 : 0;
        b::Operativa(lado, x["stop"], x.value("tp", 0.0), salida == "fija" ? 0 : salida == "arrastre" ? 1 : 2,
                     x.value("be", 0.0), x["barras"], x.value("sesion", false), entrada, en.value("k", 0.0),
                     static_cast<int>(en.value("vence", 1.0)));
        const Repeticion r = repetir(compra, venta, atr, ini);
        cuenta.canceladas += r.canceladas;
        cuenta.movidas += r.movidas;

        // A trade the laboratory ends at the last bar stays open here: nothing closes it yet.
        std::size_t m = esperadas.size();
        if (m > 0 && motor::primera_barra(*D, esperadas.back().salida) == D->n - 1 && r.abierta) {
            --m;
            const Operacion ultima = paridad::del_laboratorio(*D, esperadas.back(), c, compra, venta);
            EXPECT_EQ(r.abierta->senal, ultima.senal);
            EXPECT_EQ(r.abierta->entrada, ultima.entrada);
            if (r.abierta->pe != 0) {
                EXPECT_TRUE(paridad::iguales(r.abierta->pe, ultima.pe));
            }
        }
        for (std::size_t i = 0; i < std::max(m, r.ops.size()); ++i) {
            ASSERT_TRUE(i < m && i < r.ops.size())
                << "operación " << i << " solo en "
                << (i < m ? "el laboratorio: " + texto(paridad::del_laboratorio(*D, esperadas[i], c, compra, venta))
                          : "la biblioteca: " + texto(r.ops[i]));
            const Operacion lab_i = paridad::del_laboratorio(*D, esperadas[i], c, compra, venta);
            ASSERT_TRUE(iguales(r.ops[i], lab_i)) << "operación " << i << "\n biblioteca:  " << texto(r.ops[i])
                                                  << "\n laboratorio: " << texto(lab_i);
            ++vistos[std::string(MOTIVOS[lab_i.motivo]) + (entrada == 1 ? " orden stop" : entrada == 2 ? " orden límite" : "")];
            ++vistos[MOTIVOS[lab_i.motivo]];
        }
        cuenta.operaciones += static_cast<long>(m);
    }
}

// The laboratory's entry masks (the signal and filter pieces match them bar by bar).
Mascaras del_laboratorio_en(const motor::Datos& D) {
    return [&D](int, const Json& x, int lado) { return *generador::mascaras({"forex", "EURUSD"}, D, x, lado); };
}

TEST(Operaciones, LasDecisionesDanLasOperacionesDelLaboratorio) {
    const auto inicio = std::chrono::steady_clock::now();
    Cuenta cuenta;
    // Hourly bars, and quarter hours, where the genome may close at the end of the session.
    for (const auto& [velas, tf, semilla] :
         {std::tuple{prueba::paseo_con_eventos(2500, 21), "1h", 20261217},
          std::tuple{prueba::paseo_con_eventos(2500, 8, prueba::ENERO_2024_NS, 15 * prueba::MINUTO_NS), "15m", 20261218}}) {
        const std::vector<Json> genomas = paridad::al_azar(tf, semilla, 200);
        const motor::Datos D(velas);
        paridad_en(velas, tf, genomas, del_laboratorio_en(D), cuenta);
    }
    auto& vistos = cuenta.vistos;
    const long genomas = cuenta.genomas, operaciones = cuenta.operaciones, canceladas = cuenta.canceladas,
               movidas = cuenta.movidas;
    // Every way out and every entry kind was met, or the parity proves less than it says.
    for (const char* m : {"stop", "objetivo", "contraria", "barras", "sesion", "stop orden stop", "stop orden límite"})
        EXPECT_GT(vistos[m], 0) << m;
    EXPECT_GT(genomas, 350);
    EXPECT_GT(canceladas, 0);
    EXPECT_GT(movidas, 0);
    for (const auto& [motivo, n] : vistos) std::printf("  %s: %ld\n", motivo.c_str(), n);
    std::printf("Paridad de operaciones: %ld genomas, %ld operaciones, %ld órdenes vencidas, %.1f s\n", genomas,
                operaciones, canceladas, std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
}

// The whole chain: the signal and filters written by the export, run by the library on every
// bar, drive the decisions, and the trades are still the laboratory's.
TEST(Operaciones, LasPiezasEscritasYLasDecisionesDanLasOperacionesDelLaboratorio) {
    const auto inicio = std::chrono::steady_clock::now();
    const motor::Velas velas = prueba::paseo_con_eventos(1200, 33);
    const motor::Datos D(velas);
    bib_genomas::cargar(D);
    const auto piezas = [](int k, const Json&, int lado) {
        motor::Mascara m(bib_genomas::N);
        for (int i = motor::CALENTAR; i < bib_genomas::N; ++i)
            if (bib_genomas::SenalGenoma(k, i, lado) && bib_genomas::FiltrosGenoma(k, i)) m.poner(i);
        return m;
    };
    Cuenta cuenta;
    paridad_en(velas, "1h", paridad::genomas_operar(), piezas, cuenta);
    EXPECT_EQ(cuenta.genomas, static_cast<long>(paridad::genomas_operar().size()));
    EXPECT_GT(cuenta.operaciones, 100);
    std::printf("Paridad de operaciones con las piezas escritas: %ld genomas, %ld operaciones, %.1f s\n",
                cuenta.genomas, cuenta.operaciones,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
}

// Bars of a small case, all in one New-York day.
void velas(const std::vector<std::array<double, 4>>& ohlc) {
    b::N = static_cast<int>(ohlc.size());
    for (b::Arr* x : {&b::O, &b::H, &b::L, &b::C}) x->datos.clear();
    for (const auto& [o, h, l, c] : ohlc) {
        b::O.datos.push_back(o), b::H.datos.push_back(h), b::L.datos.push_back(l), b::C.datos.push_back(c);
    }
    b::NYDIA.datos.assign(ohlc.size(), 0);
}
constexpr double MISMO_DIA = 5 * 3600;  // 1970-01-01 00:00 in New York

TEST(Operaciones, UnaOrdenSinLlenarSeCancelaAlVencer) {
    // A long stop order 1 ATR above the close of bar 0, valid 2 bars; bar 3 would reach it.
    velas({{99, 100, 98, 100}, {100, 100.5, 99, 100}, {100, 100.5, 99, 100}, {100, 102, 99, 101}, {101, 101, 100, 100}});
    b::Operativa(1, 2.0, 2.0, 0, 0.0, 10, false, 1, 1.0, 2);
    EXPECT_EQ(b::Decidir(0, true, false, 1.0, b::O[1], MISMO_DIA), b::ACC_ORDEN);
    EXPECT_DOUBLE_EQ(b::P_NIVEL, 101);
    EXPECT_EQ(b::Decidir(1, true, false, 1.0, b::O[2], MISMO_DIA), b::ACC_NADA);
    // Cancelled on its last bar; a signal there waited with it and does not count.
    EXPECT_EQ(b::Decidir(2, true, false, 1.0, b::O[3], MISMO_DIA), b::ACC_CANCELAR);
    EXPECT_EQ(b::P_ESTADO, 0);
    EXPECT_EQ(b::Decidir(3, false, false, 1.0, b::O[4], MISMO_DIA), b::ACC_NADA);
    EXPECT_EQ(b::P_ESTADO, 0);
}

TEST(Operaciones, ElBreakevenMueveElStopDesdeLaVelaSiguiente) {
    // Long at 100, risk 2 (stop 98), breakeven at 1 risk: bar 1 reaches 102 and dips to 99 on
    // the same bar without leaving; bar 2 dips to 99.5 and leaves at the moved stop, 100.
    velas({{99, 100, 98, 99.5}, {100, 102.5, 99, 101}, {101, 101.5, 99.5, 100}, {100, 100, 100, 100}});
    b::Operativa(1, 2.0, 5.0, 0, 1.0, 10, false, 0, 0.0, 1);
    EXPECT_EQ(b::Decidir(0, true, false, 1.0, b::O[1], MISMO_DIA), b::ACC_ABRIR);
    EXPECT_EQ(b::Decidir(1, false, false, 1.0, b::O[2], MISMO_DIA), b::ACC_MOVER);
    EXPECT_DOUBLE_EQ(b::P_STOP, 100);
    EXPECT_EQ(b::Decidir(2, false, false, 1.0, b::O[3], MISMO_DIA), b::ACC_SALIDA);
    EXPECT_EQ(b::S_BARRA, 2);
    EXPECT_DOUBLE_EQ(b::S_PRECIO, 100);
    EXPECT_EQ(b::S_MOTIVO, b::MOT_STOP);
}

// Sizing: the worked example of risk sizing (1 % at a stop of 2 ATR of 1.5 from 100) puts 1 %
// of the capital at the stop; a leverage cap binds; the whole capital; a third of it.
TEST(Operaciones, TablaDeTamano) {
    struct Fila {
        const char* nombre;
        int modo;
        double riesgo_pct, apal, fraccion, stop, atr, pe, parte;
    };
    const Fila filas[] = {
        {"riesgo del ejemplo", 0, 1.0, 30, 1.0, 2, 1.5, 100, 1.0 / 3.0},
        {"riesgo con tope de apalancamiento", 0, 1.0, 5, 1.0, 1, 0.1, 100, 5.0},
        {"riesgo con un tercio", 0, 1.0, 30, 1.0 / 3.0, 2, 1.5, 100, 1.0 / 9.0},
        {"todo el capital", 2, 1.0, 30, 1.0, 2, 1.5, 100, 1.0},
        {"un tercio del capital", 2, 1.0, 30, 1.0 / 3.0, 2, 1.5, 100, 1.0 / 3.0},
        {"sin ATR", 0, 1.0, 30, 1.0, 2, b::NV, 100, 0.0},
    };
    for (const auto& f : filas) {
        const double parte = b::ParteDelCapital(f.modo, f.riesgo_pct, f.apal, f.fraccion, f.stop, f.atr, f.pe);
        EXPECT_NEAR(parte, f.parte, 1e-12) << f.nombre;
    }
    // The laboratory's own sizing of the example: the same part of the capital at the stop.
    const double d = 2 * 1.5 / 100;
    EXPECT_NEAR(b::ParteDelCapital(0, 1.0, 30, 1.0, 2, 1.5, 100) * d, 0.01, 1e-15);
}

// The clock check: server and GMT times of the terminal against the inputs.
TEST(Operaciones, TablaDelReloj) {
    const long invierno = 1705320000;  // 2024-01-15 12:00 UTC
    const long verano = 1720267200;    // 2024-07-06 12:00 UTC
    struct Fila {
        const char* nombre;
        long gmt, servidor;
        int w;
        const char* regla;
        bool probador, opera;
    };
    const Fila filas[] = {
        {"invierno, coinciden", invierno, invierno + 2 * 3600, 2, "europa", false, true},
        {"verano, coinciden", verano, verano + 3 * 3600, 2, "europa", false, true},
        {"unos segundos de diferencia", verano, verano + 3 * 3600 + 40, 2, "europa", false, true},
        {"sin regla en verano", verano, verano + 2 * 3600, 2, "ninguna", false, true},
        {"una hora de diferencia", invierno, invierno + 3 * 3600, 2, "europa", false, false},
        {"verano sin contar el cambio", verano, verano + 2 * 3600, 2, "europa", false, false},
        {"una hora de diferencia en el probador", invierno, invierno, 2, "europa", true, true},
    };
    for (const auto& f : filas) {
        const std::string m = b::MensajeReloj(f.servidor, f.gmt, f.w, f.regla, f.probador);
        EXPECT_EQ(m.empty(), f.opera) << f.nombre << ": " << m;
        if (!f.opera) {
            EXPECT_NE(m.find("El reloj del servidor no coincide"), std::string::npos) << m;
            EXPECT_NE(m.find("no opera"), std::string::npos) << m;
        }
    }
}

}  // namespace

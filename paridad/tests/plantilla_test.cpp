// The Expert Advisor as the terminal runs it: the template's own code (rewritten to C++ after
// the library by orvanta_mql5_a_cpp --plantilla) ticked bar by bar on a broker that fills at
// the simulator's rules (tests/terminal.hpp), with the constants the export writes, against
// the laboratory's trades: entry bar and price, exit bar and price, reason, side and size. The
// signals are the laboratory's masks (the pieces' parity is the signal harness's), read by the
// template's Senal at the chart's bar.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <date/tz.h>

#include "common/azar.hpp"
#include "engine/constantes.hpp"
#include "engine/velas.hpp"
#include "export/ensamblado.hpp"
#include "export/exportar.hpp"
#include "export/mensajes.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/labgen.hpp"
#include "generator/lab/mascaras.hpp"
#include "generator/lab/riesgo.hpp"
#include "generator/lab/simulacion.hpp"
#include "paridad/tests/arnes.hpp"
#include "paridad/tests/laboratorio.hpp"
#include "paridad/tests/terminal.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace ea {
using namespace mql5;
bool SenalArnes(int i, int lado);
bool FiltrosArnes(int i);
#include "plantilla.inc"
}  // namespace ea

namespace {

using comun::Json;
using paridad::Operacion;

// The entry masks (signal and filters) that Senal reads, by the chart's bar.
const motor::Mascara* mascara_compra = nullptr;
const motor::Mascara* mascara_venta = nullptr;

}  // namespace

// The template's window holds the closed bars up to the current one: its bar i is the chart's
// bar actual - N + i.
bool ea::SenalArnes(int i, int lado) {
    const motor::Mascara* m = lado > 0 ? mascara_compra : mascara_venta;
    return m && (*m)[mql5::corredor().actual() - ea::N + i];
}
bool ea::FiltrosArnes(int) { return true; }

namespace {

// A trade of the Expert Advisor as the broker made it: the positions filled on one bar (an
// order's fill and what the Expert Advisor added to it or took off at that price) and their close.
struct OperacionEa {
    Operacion op;
    double tam = 0;  // value at the fill over the equity
    bool abierta = false;
};

struct CorridaEa {
    std::vector<OperacionEa> ops;
    long rechazos = 0;
    std::vector<std::string> avisos;
};

// The Expert Advisor with the export's values on D's bars, ticked from bar ini (its first tick
// only looks), the masks as its signals.
CorridaEa correr_ea(const motor::Datos& D, const std::string& simbolo, const std::vector<std::pair<std::string_view, std::string>>& valores,
                    const motor::Mascara& compra, const motor::Mascara& venta, long ini) {
    std::vector<mql5::MqlRates> velas(static_cast<std::size_t>(D.n));
    std::vector<mql5::datetime> utc(velas.size());
    const auto servidor = paridad::a_servidor(D.ts, paridad::RELOJ_FIJACIONES, "europa");
    for (std::size_t i = 0; i < velas.size(); ++i) {
        velas[i] = {static_cast<long>(servidor[i]), D.o[i], D.h[i], D.l[i], D.c[i], static_cast<long>(D.v[i]), 0, 0};
        utc[i] = D.ts[i] / prueba::SEGUNDO_NS;
    }
    std::map<std::string, std::string> constantes;
    for (const auto& [clave, valor] : valores) constantes.emplace(clave, valor);
    mql5::Corredor c(std::move(velas), std::move(utc), static_cast<int>(std::stoi(constantes.at("MINTF")) * 60), simbolo);
    mql5::poner_corredor(&c);
    mascara_compra = &compra;
    mascara_venta = &venta;
    ea::PonerConstantes(constantes);

    // The closes the Expert Advisor sends: the library's reason when it decided one on that
    // tick, else a level the price had already passed.
    std::map<mql5::ulong, int> motivos;
    for (long j = ini; j < D.n; ++j) {
        c.abrir(j);
        // Put on the chart at bar ini's first tick.
        if (j == ini) {
            EXPECT_EQ(ea::OnInit(), mql5::INIT_SUCCEEDED);
        }
        const int decidida = ea::S_BARRA;
        const std::size_t antes = c.cerradas.size();
        ea::OnTick();
        for (std::size_t k = antes; k < c.cerradas.size(); ++k) {
            const mql5::Posicion& p = c.cerradas[k];
            if (p.cierre != mql5::Cierre::experto) continue;
            const bool pasado = p.lado > 0 ? p.precio_cierre <= ea::P_STOP : p.precio_cierre >= ea::P_STOP;
            motivos[p.ticket] = ea::S_BARRA != decidida ? ea::S_MOTIVO : pasado ? paridad::STOP : paridad::OBJETIVO;
        }
        c.recorrer(j);
    }
    mql5::poner_corredor(nullptr);
    mascara_compra = mascara_venta = nullptr;

    std::vector<mql5::Posicion> todas = c.cerradas;
    todas.insert(todas.end(), c.abiertas.begin(), c.abiertas.end());
    std::stable_sort(todas.begin(), todas.end(), [](const auto& a, const auto& b) { return a.barra < b.barra; });
    CorridaEa r{{}, c.rechazos, c.avisos};
    for (std::size_t k = 0; k < todas.size();) {
        OperacionEa o;
        double volumen = 0, valor = 0, salida = 0;
        const long barra = todas[k].barra;
        const mql5::Posicion& p = todas[k];
        o.op.entrada = barra;
        o.op.lado = p.lado;
        o.op.salida = p.barra_cierre;
        o.abierta = p.cierre == mql5::Cierre::abierta;
        o.op.motivo = p.cierre == mql5::Cierre::stop       ? paridad::STOP
                      : p.cierre == mql5::Cierre::objetivo ? paridad::OBJETIVO
                      : p.cierre == mql5::Cierre::experto  ? motivos[p.ticket]
                                                           : 0;
        for (; k < todas.size() && todas[k].barra == barra; ++k) {
            volumen += todas[k].volumen;
            valor += todas[k].volumen * todas[k].precio;
            salida += todas[k].volumen * todas[k].precio_cierre;
        }
        o.op.pe = valor / volumen;
        o.op.ps = salida / volumen;
        o.tam = valor / c.equidad;
        r.ops.push_back(o);
    }
    return r;
}

// A market of a case: its key and candles.
struct Mercado {
    motor::Clave k;
    motor::Velas velas;
};

// Counts of a case: trades compared, the runs (a genome on a member) that part from the
// laboratory and the first few differences.
struct Cuenta {
    std::map<std::string, long> vistos;
    long operaciones = 0, genomas = 0, corridas = 0, distintas = 0, rechazos = 0;
    std::vector<std::string> diferencias;
};

std::string texto(const OperacionEa& o) {
    return paridad::texto(o.op) + " tamaño " + std::to_string(o.tam) + (o.abierta ? " abierta" : "");
}

// The first trade where the Expert Advisor's run parts from the laboratory's, or nothing.
std::optional<std::string> diferencia(const std::vector<OperacionEa>& ea_ops, const std::vector<OperacionEa>& lab_ops) {
    for (std::size_t i = 0; i < std::max(lab_ops.size(), ea_ops.size()); ++i) {
        if (i >= lab_ops.size() || i >= ea_ops.size())
            return "operación " + std::to_string(i) + " solo en " +
                   (i < lab_ops.size() ? "el laboratorio: " + texto(lab_ops[i]) : "el Expert Advisor: " + texto(ea_ops[i]));
        const OperacionEa& a = ea_ops[i];
        const OperacionEa& e = lab_ops[i];
        // A close at the next open (the library's, decided at a bar's close) may meet a stop or
        // target that open passed first, which the server takes: the same price either way.
        const bool al_cierre =
            e.op.motivo == paridad::BARRAS || e.op.motivo == paridad::SESION || e.op.motivo == paridad::CONTRARIA;
        const bool motivo = a.op.motivo == e.op.motivo ||
                            (al_cierre && (a.op.motivo == paridad::STOP || a.op.motivo == paridad::OBJETIVO));
        const bool igual =
            a.op.entrada == e.op.entrada && a.op.lado == e.op.lado && paridad::iguales(a.op.pe, e.op.pe) &&
            a.abierta == e.abierta &&
            (e.abierta || (a.op.salida == e.op.salida && motivo && paridad::iguales(a.op.ps, e.op.ps))) &&
            std::abs(a.tam / e.tam - 1) < 1e-6;
        if (!igual)
            return "operación " + std::to_string(i) + "\n Expert Advisor: " + texto(a) + "\n laboratorio:    " + texto(e);
    }
    return std::nullopt;
}

// The genomes on the markets of one basket (one market alone is a basket of one): each member's
// Expert Advisor, exported with its share, against the laboratory's basket run on that member.
void paridad_ea(const std::vector<Mercado>& cesta, const char* tf, const std::vector<Json>& genomas, int lado_fijo,
                const char* tamano, Cuenta& cuenta) {
    motor::Mercados ms;
    for (const auto& m : cesta) ms.poner(m.k, std::make_shared<const motor::Velas>(m.velas));
    generador::LabGen lab{std::move(ms)};
    std::vector<motor::Clave> mb;
    Json simbolos = Json::array();
    for (const auto& m : cesta) {
        lab.poner_datos(m.k, tf, std::make_shared<const motor::Datos>(m.velas));
        mb.push_back(m.k);
        simbolos.push_back(m.k.simbolo);
    }
    const motor::Clave& primero = cesta.front().k;
    const int M = std::min<int>(static_cast<int>(cesta.size()), motor::PLAZAS);
    for (std::size_t caso = 0; caso < genomas.size(); ++caso) {
        const Json& x = genomas[caso];
        const int lado = lado_fijo != 2 ? lado_fijo : caso % 2 == 0 ? 1 : -1;
        Json cfg = {{"tf", tf},   {"clase", primero.clase}, {"sim", primero.simbolo}, {"lado", lado},
                    {"tamano", tamano}, {"riesgo_pct", 1.0}};
        if (cesta.size() > 1) cfg["cartera"] = simbolos;
        const Json c = generador::dic(cfg, x);
        std::vector<motor::Operacion> esperadas;
        try {
            esperadas = lab.correr(c, mb, lab.datos(primero, tf)->ts[0], lab.datos(primero, tf)->ts.back() + 1);
        } catch (const comun::Error&) {
            continue;  // a gene the laboratory refuses on these markets
        }
        ++cuenta.genomas;
        for (const auto& m : cesta) {
            const auto D = lab.datos(m.k, tf);
            const auto compra = generador::mascaras(m.k, *D, x, 1);
            const auto venta = generador::mascaras(m.k, *D, x, -1);
            Json entrada = {{"id", "G00012"},   {"mercado", m.k.simbolo}, {"clase", m.k.clase}, {"tf", tf},
                            {"lado", lado},     {"gen", x},               {"tamano", tamano},  {"riesgo_pct", 1.0}};
            const Json lista = cesta.size() > 1 ? simbolos : Json(nullptr);
            const auto valores = forjador::sustituciones(entrada, 1.0 / static_cast<double>(cesta.size()), lista);
            const long ini = std::max<long>(motor::primera_barra(*D, D->ts[0]), motor::CALENTAR);
            const CorridaEa r = correr_ea(*D, m.k.simbolo, valores, *compra, *venta, ini);
            cuenta.rechazos += r.rechazos;
            EXPECT_TRUE(r.avisos.empty()) << r.avisos.front();

            const generador::Tamano t = generador::Tamano::de(c, m.k.clase, m.k.simbolo);
            std::vector<OperacionEa> lab_ops;
            for (const auto& o : esperadas) {
                if (!(o.mercado == m.k)) continue;
                OperacionEa e;
                e.op = paridad::del_laboratorio(*D, o, c, *compra, *venta);
                e.tam = generador::fraccion(*D, o.vela, t) / M;
                // Nothing closes a trade the laboratory ends with the data; the Expert Advisor
                // closes at the next open what the library decides at a bar's close.
                if (e.op.salida == D->n - 1 && paridad::iguales(e.op.ps, D->c[static_cast<std::size_t>(D->n - 1)]))
                    e.abierta = true;
                else if (e.op.motivo == paridad::BARRAS || e.op.motivo == paridad::SESION) {
                    ++e.op.salida;
                    e.op.ps = D->o[static_cast<std::size_t>(e.op.salida)];
                }
                lab_ops.push_back(e);
            }
            ++cuenta.corridas;
            if (const auto d = diferencia(r.ops, lab_ops)) {
                if (cuenta.diferencias.size() < 3)
                    cuenta.diferencias.push_back(*d + "\n " + m.k.simbolo + ", genoma " + std::to_string(caso) + " lado " +
                                                 std::to_string(lado) + ": " + comun::escribir_json(x));
                ++cuenta.distintas;
                continue;
            }
            const paridad::CamposNY ny = paridad::campos_ny(D->ts);
            const std::int64_t paso = D->ts[1] - D->ts[0];
            const int minutos = generador::minutos(tf);
            for (const OperacionEa& e : lab_ops) {
                if (!e.abierta) ++cuenta.vistos[paridad::MOTIVOS[e.op.motivo]];
                ++cuenta.vistos[e.op.lado > 0 ? "compras" : "ventas"];
                // What the cases are for: an order that waited across a pause in time, one the next
                // open already passed, one a later open filled beyond its level, a signal outside
                // 09:30 to 16:00 New-York time, and one on the bar that runs past 16:00.
                const auto i = static_cast<std::size_t>(e.op.senal), f = static_cast<std::size_t>(e.op.entrada);
                const bool orden = generador::entrada_de(c) != nullptr;
                if (orden && e.op.entrada >= e.op.senal + 2 && D->ts[f] - D->ts[f - 1] > paso) ++cuenta.vistos["orden tras una pausa"];
                if (orden && e.op.pe == D->o[f])
                    ++cuenta.vistos[e.op.entrada == e.op.senal + 1 ? "orden pasada al ponerla" : "orden llenada por un hueco"];
                if (ny.minuto[i] < 570 || ny.minuto[i] >= 960) ++cuenta.vistos["señal fuera de la sesión regular"];
                if (ny.minuto[i] < 960 && ny.minuto[i] + minutos > 960) ++cuenta.vistos["señal en la vela de las 16:00"];
            }
            cuenta.operaciones += static_cast<long>(lab_ops.size());
        }
    }
}

// ---- fixtures
constexpr std::int64_t HORA = 3600;

// paseo_con_eventos at the given bar starts (seconds UTC); a bar after a pause in time opens
// `salto` (either way) off the previous close, and the walk goes on from there.
motor::Velas en_horario(const std::vector<std::int64_t>& segundos, std::uint64_t semilla, double salto) {
    motor::Velas v = prueba::paseo_con_eventos(segundos.size(), semilla);
    comun::Azar g(semilla + 1);
    double f = 1;
    for (std::size_t i = 0; i < segundos.size(); ++i) {
        if (i > 0 && segundos[i] - segundos[i - 1] > segundos[1] - segundos[0]) f *= 1 + (g.uniforme() < 0.5 ? -salto : salto);
        for (auto* x : {&v.open, &v.high, &v.low, &v.close}) (*x)[i] *= f;
        v.t_ns[i] = segundos[i] * prueba::SEGUNDO_NS;
    }
    return v;
}

// n hourly bar starts of the currency week (Sunday 22:00 to Friday 21:00 UTC) from Monday
// 2024-01-01.
std::vector<std::int64_t> semana_divisas(std::size_t n) {
    std::vector<std::int64_t> r;
    for (std::int64_t t = prueba::ENERO_2024_NS / prueba::SEGUNDO_NS; r.size() < n; t += HORA) {
        const std::int64_t dia = (t / 86400 + 3) % 7;  // Monday 0
        const std::int64_t hora = t % 86400 / HORA;
        if ((dia == 4 && hora >= 22) || dia == 5 || (dia == 6 && hora < 22)) continue;
        r.push_back(t);
    }
    return r;
}

// n bar starts of `minutos` minutes on New-York weekdays from `desde` to before `hasta` (minutes
// of the day, New-York time), from 2024-01-02.
std::vector<std::int64_t> sesiones_ny(std::size_t n, int desde, int hasta, int minutos) {
    const auto* zona = date::locate_zone("America/New_York");
    std::vector<std::int64_t> r;
    for (date::sys_days d = date::sys_days(date::year{2024} / 1 / 2); r.size() < n; d += date::days{1}) {
        const date::weekday w{d};
        if (w == date::Saturday || w == date::Sunday) continue;
        for (int m = desde; m < hasta && r.size() < n; m += minutos) {
            const date::local_seconds local{d.time_since_epoch() + std::chrono::minutes(m)};
            r.push_back(zona->to_sys(local).time_since_epoch().count());
        }
    }
    return r;
}

// The case's figures; every run the laboratory's, trade for trade.
void informar(const char* nombre, const Cuenta& c, std::chrono::steady_clock::time_point inicio) {
    EXPECT_EQ(c.distintas, 0) << c.distintas << " de " << c.corridas << " corridas distintas del laboratorio";
    for (const auto& d : c.diferencias) ADD_FAILURE() << d;
    EXPECT_EQ(c.rechazos, 0) << "peticiones que el servidor rechaza";
    std::printf("%s: %ld genomas, %ld corridas (%ld distintas), %ld operaciones,", nombre, c.genomas, c.corridas,
                c.distintas, c.operaciones);
    for (const auto& [m, n] : c.vistos) std::printf(" %s %ld", m.c_str(), n);
    std::printf(", %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
}

constexpr std::size_t BARRAS = 900;

TEST(PlantillaEa, LasDosDireccionesComoElBacktest) {
    const auto inicio = std::chrono::steady_clock::now();
    Cuenta cuenta;
    paridad_ea({{{"forex", "EURUSD"}, en_horario(semana_divisas(BARRAS), 41, 0.008)}}, "1h", paridad::al_azar("1h", 20261219, 30),
               0, "riesgo", cuenta);
    EXPECT_GT(cuenta.vistos["compras"], 0);
    EXPECT_GT(cuenta.vistos["ventas"], 0);
    informar("Ambos lados", cuenta, inicio);
}

TEST(PlantillaEa, AccionesConHorarioExtendidoYConSesionRegular) {
    const auto inicio = std::chrono::steady_clock::now();
    Cuenta cuenta;
    // 04:00 to 20:00 and 09:30 to 16:00 New-York time, hourly; the regular day's last bar starts at 15:30.
    // The generator offers the session close below one hour only; the export writes it on any.
    auto con_cierre = [](std::vector<Json> genomas) {
        for (std::size_t k = 1; k < genomas.size(); k += 2) genomas[k]["sesion"] = true;
        return genomas;
    };
    paridad_ea({{{"accion", "AAPL"}, en_horario(sesiones_ny(BARRAS, 240, 1200, 60), 43, 0.01)}}, "1h",
               con_cierre(paridad::al_azar("1h", 20261220, 24)), 2, "capital", cuenta);
    paridad_ea({{{"etf", "SPY"}, en_horario(sesiones_ny(BARRAS, 570, 960, 60), 44, 0.01)}}, "1h",
               con_cierre(paridad::al_azar("1h", 20261221, 24)), 2, "riesgo", cuenta);
    for (const char* k : {"sesion", "señal fuera de la sesión regular", "señal en la vela de las 16:00"})
        EXPECT_GT(cuenta.vistos[k], 0) << k;
    informar("Acciones", cuenta, inicio);
}

TEST(PlantillaEa, OrdenesDeEntradaATravesDeFinesDeSemanaYNoches) {
    const auto inicio = std::chrono::steady_clock::now();
    Cuenta cuenta;
    // Orders valid several bars, so that many wait across a night or a weekend.
    auto largas = [](std::vector<Json> genomas) {
        for (std::size_t k = 1; k < genomas.size(); k += 2) genomas[k]["entrada"]["vence"] = 5;
        return genomas;
    };
    const Json ordenes = {"stop", "limite"};
    paridad_ea({{{"forex", "GBPUSD"}, en_horario(semana_divisas(BARRAS), 45, 0.01)}}, "1h",
               largas(paridad::al_azar("1h", 20261222, 30, ordenes)), 2, "riesgo", cuenta);
    paridad_ea({{{"accion", "MSFT"}, en_horario(sesiones_ny(BARRAS, 570, 960, 60), 46, 0.01)}}, "1h",
               largas(paridad::al_azar("1h", 20261223, 24, ordenes)), 2, "capital", cuenta);
    for (const char* k : {"orden tras una pausa", "orden pasada al ponerla", "orden llenada por un hueco"})
        EXPECT_GT(cuenta.vistos[k], 0) << k;
    informar("Órdenes a través de huecos", cuenta, inicio);
}

// Baskets: up to three markets the three slots never fill (a member holds one trade at a time),
// so each member's Expert Advisor with 1/n of the capital trades as the basket did. From four
// on the laboratory drops a trade while three are open, which Expert Advisors that each trade
// one market cannot repeat: the export refuses, and says why.
TEST(PlantillaEa, CestasDeUnoATresMercadosYDesdeCuatroNoSeExportan) {
    const auto inicio = std::chrono::steady_clock::now();
    prueba::CarpetaTemporal carpeta("plantilla_cestas");
    const char* simbolos[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCAD", "NZDUSD"};
    std::vector<Mercado> mercados;
    for (std::size_t k = 0; k < 6; ++k)
        mercados.push_back({{"forex", simbolos[k]}, en_horario(semana_divisas(BARRAS), 50 + k, 0.008)});
    const std::vector<Json> genomas = paridad::al_azar("1h", 20261224, 10);
    Cuenta cuenta;
    for (std::size_t n = 1; n <= 3; ++n)
        paridad_ea({mercados.begin(), mercados.begin() + static_cast<long>(n)}, "1h", genomas, 2,
                   n == 2 ? "capital" : "riesgo", cuenta);
    informar("Cestas de 1 a 3 mercados", cuenta, inicio);

    long descartadas = 0;
    for (std::size_t n = 4; n <= 6; ++n) {
        motor::Mercados ms;
        std::vector<motor::Clave> mb;
        Json lista = Json::array();
        for (std::size_t k = 0; k < n; ++k) {
            ms.poner(mercados[k].k, std::make_shared<const motor::Velas>(mercados[k].velas));
            mb.push_back(mercados[k].k);
            lista.push_back(simbolos[k]);
        }
        generador::LabGen lab{std::move(ms)};
        for (std::size_t k = 0; k < n; ++k) lab.poner_datos(mb[k], "1h", std::make_shared<const motor::Datos>(mercados[k].velas));
        for (const Json& x : genomas) {
            Json cfg = {{"tf", "1h"}, {"clase", "forex"}, {"sim", simbolos[0]}, {"lado", 1}, {"cartera", lista}};
            const Json c = generador::dic(cfg, x);
            const auto D = lab.datos(mb[0], "1h");
            try {
                std::size_t solas = 0;
                for (const auto& k : mb) solas += lab.correr(c, {k}, D->ts[0], D->ts.back() + 1).size();
                descartadas += static_cast<long>(solas - lab.correr(c, mb, D->ts[0], D->ts.back() + 1).size());
            } catch (const comun::Error&) {
            }
        }
        const Json entrada = {{"id", "G00012"}, {"mercado", simbolos[0]}, {"clase", "forex"}, {"tf", "1h"},
                              {"lado", 1},      {"gen", genomas[0]},      {"cartera", lista}};
        const Json r = forjador::exportar(entrada);
        EXPECT_FALSE(r.value("ok", true)) << n << " mercados";
        EXPECT_EQ(r.value("texto", ""), forjador::mensajes::no_exportable("G00012", forjador::mensajes::cartera_sin_plazas(n, motor::PLAZAS)));
        EXPECT_FALSE(std::filesystem::exists(forjador::EXPORTADAS())) << n << " mercados";
    }
    EXPECT_GT(descartadas, 0) << "las plazas no descartan ninguna operación: la negativa no se ve necesaria";
    std::printf("Cestas de 4 a 6 mercados: %ld operaciones descartadas por las plazas\n", descartadas);
}

}  // namespace

// Generator, exam, reserve and robustness actions.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "common/archivos.hpp"
#include "common/archivos_propios.hpp"
#include "common/formato.hpp"
#include "common/texto.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/config.hpp"
#include "paths/rutas.hpp"
#include "server/acciones_gen.hpp"
#include "server/estado.hpp"
#include "server/sanear.hpp"
#include "server/servidor.hpp"
#include "server/textos.hpp"
#include "tasks/tareas.hpp"

namespace servidor {

namespace {

std::string id_de(const Json& d) {
    const Json v = comun::valor_o(d, "id", "");
    return v.is_string() ? v.get<std::string>() : tareas::texto_argumento(v);
}

bool en_banco(const std::string& id) {
    const auto banco = banco_leido();
    for (const auto& x : *banco)
        if (comun::valor_o(x, "id", nullptr) == id) return true;
    return false;
}

// Room a study needs on the disk: its report and the rewrite of the results file.
constexpr std::uintmax_t SITIO_ESTUDIO = 1 << 20;

}  // namespace

Resultado iniciar_generador(const Json& d) {
    auto cerrojo = cerrojo_tarea("generar");
    if (en_marcha()) return {false, textos::GENERADOR_YA};
    Json pedida = comun::valor_o(d, "config", nullptr);
    if (!comun::verdad(pedida)) pedida = Json::object();
    if (!pedida.is_object()) throw comun::ErrorValor("«config» tiene que ser un registro");
    Json cfg = generador::CONFIG_INICIAL();
    for (auto it = cfg.begin(); it != cfg.end(); ++it)
        if (auto p = pedida.find(it.key()); p != pedida.end()) it.value() = *p;
    if (auto texto = sanear(cfg)) return {false, *texto};
    const auto gen = a_entero(cfg["generaciones"]);
    if (!gen) throw comun::ErrorValor("«generaciones» tiene que ser un número entero");
    cfg["generaciones"] = std::clamp(*gen, 0LL, 100000LL);
    if (!comun::verdad(cfg["piezas"])) return {false, textos::ELIGE_SENAL};
    generador::escribir(generador::CONFIG(), cfg);
    std::error_code ec;
    std::filesystem::remove(generador::PARAR(), ec);
    lanzar();
    std::string texto = textos::GENERADOR_EN_MARCHA;
    if (cfg["generaciones"] == 0) texto += textos::SIN_LIMITE;
    return {true, texto};
}

Resultado parar(const Json&) {
    comun::escribir_atomico(generador::PARAR(), "");
    return {true, textos::SE_DETENDRA};
}

Resultado examen(const Json& d) {
    const auto id = id_de(d);
    if (!en_banco(id)) return {false, textos::NO_ENCONTRADA_PUNTO};
    // One record per key: a second exam would hide the first and both would rewrite the bank.
    auto cerrojo = cerrojo_tarea("examen");
    if (en_marcha("examen")) return {false, textos::EXAMEN_YA};
    lanzar({"examen", id});
    return {true, textos::EXAMEN_EN_CURSO};
}

Resultado reserva(const Json& d) {
    const auto id = id_de(d);
    if (!en_banco(id)) return {false, textos::NO_ENCONTRADA_PUNTO};
    auto cerrojo = cerrojo_tarea("reserva");
    if (generador::intentos_usados() >= generador::INTENTOS_RESERVA) return {false, textos::RESERVA_AGOTADA};
    if (en_marcha("reserva")) return {false, textos::RESERVA_YA};
    lanzar({"reserva", id});
    return {true, textos::RESERVA_EN_CURSO};
}

Resultado pro(const Json& d) {
    const auto id = comun::mayusculas(comun::recortar(id_de(d)));
    if (id.size() < 2 || id[0] != 'G' || id.find_first_not_of("0123456789", 1) != std::string::npos)
        return {false, textos::ID_VALIDO};
    auto cerrojo = cerrojo_tarea("robustez");
    if (auto otro = pro_en_marcha()) return {false, comun::formato(textos::PRO_YA, otro->c_str())};
    const bool rapido = comun::verdad(comun::valor_o(d, "rapido", nullptr));
    std::filesystem::create_directories(rutas::ROBUSTEZ());
    const auto informe = rutas::ROBUSTEZ() / (id + (rapido ? "_rapida" : "") + ".txt");
    // A new file, not the old one opened: a link planted there is replaced, not written through.
    comun::ArchivoNuevo f(informe);
    // On a full disk the study would run with nowhere to write: say so now, while the page listens.
    if (!f.cabe(SITIO_ESTUDIO)) return {false, comun::formato(textos::PRO_SIN_SITIO, id.c_str())};
    std::vector<Json> args{Json(id)};
    if (rapido) args.emplace_back("rapido");
    tareas::lanzar("robustez", "robustez", args, {}, false, f.descriptor());
    // In place only once the study runs: a start that fails leaves the earlier report.
    try {
        f.colocar();
    } catch (...) {
        tareas::parar("robustez");
        throw;
    }
    return {true, comun::formato(textos::PRO_EN_MARCHA, id.c_str(), rapido ? textos::PRO_RAPIDA : textos::PRO_COMPLETA)};
}

}  // namespace servidor

// Settings, market reload, quit and bank emptying.
namespace servidor {

namespace {

// A whole number with its digits in groups of three separated by ".".
std::string miles(double v) {
    std::string d = std::to_string(static_cast<long long>(std::nearbyint(v)));
    const bool menos = !d.empty() && d[0] == '-';
    if (menos) d.erase(0, 1);
    // Built forward: GCC sees overlapping copies that are not there in inserts from the back.
    std::string r = menos ? "-" : "";
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && (d.size() - i) % 3 == 0) r += '.';
        r += d[i];
    }
    return r;
}

unsigned limite_procesadores() {
    const unsigned n = PROCESADORES()();
    return n == 0 ? 4 : std::min(n, 8u);
}

}  // namespace

std::function<unsigned()>& PROCESADORES() {
    static std::function<unsigned()> f = [] {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? static_cast<unsigned>(n) : 0u;
    };
    return f;
}

Resultado ajustes(const Json& d) {
    Json pedidos = comun::valor_o(d, "ajustes", nullptr);
    if (!comun::verdad(pedidos)) pedidos = Json::object();
    if (!pedidos.is_object()) throw comun::ErrorValor("«ajustes» tiene que ser un registro");
    Json numeros = Json::object();
    for (auto it = pedidos.begin(); it != pedidos.end(); ++it) {
        const auto v = a_decimal(it.value());
        if (!v) return {false, textos::AJUSTES_NUMEROS};
        numeros[it.key()] = *v;
    }
    const unsigned tope = limite_procesadores();
    for (auto it = numeros.begin(); it != numeros.end(); ++it) {
        const double v = it.value().get<double>();
        const auto fuera = [&](double bajo, double alto) { return !(v >= bajo && v <= alto); };
        if (it.key() == "capital" && fuera(100, 100000000)) return {false, textos::CAPITAL_RANGO};
        if (it.key() == "cpu_generador" && fuera(0.2, tope)) return {false, comun::formato(textos::CPU_GENERADOR, tope)};
        if (it.key() == "cpu_examinador" && fuera(0.1, 4)) return {false, textos::CPU_EXAMINADOR};
    }
    const Json guardados = rutas::guardar_ajustes(numeros);
    return {true, comun::formato(textos::AJUSTES_GUARDADOS, miles(guardados.at("capital").get<double>()).c_str())};
}

Resultado recargar_mercados(const Json&) {
    recargar_en_segundo_plano();
    return {true, textos::RELEYENDO};
}

Resultado salir(const Json&) {
    en_hilo("apagar", apagar);
    return {true, textos::CERRANDO};
}

Resultado vaciar(const Json&) {
    auto cerrojo = cerrojo_tarea("generar");
    if (en_marcha()) return {false, textos::PARA_GENERADOR};
    // Under the bank file's lock, re-read inside: an exam stored meanwhile is kept.
    generador::reescribir_banco([](Json& banco) {
        const Json resultados = generador::leer_resultados();
        generador::superponer(
            banco,
            [&](const std::string& id) -> const Json* {
                auto it = resultados.find(id);
                return it == resultados.end() ? nullptr : &*it;
            },
            generador::CLAVES_RESULTADOS);
        Json quedan = Json::array();
        for (auto& x : banco)
            if (comun::verdad(comun::valor_o(x, "examen", nullptr)) || comun::verdad(comun::valor_o(x, "reserva", nullptr)))
                quedan.push_back(std::move(x));
        banco = std::move(quedan);
    });
    return {true, textos::VACIADO};
}

}  // namespace servidor

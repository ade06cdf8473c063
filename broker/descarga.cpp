/*
 * Carries out a download order: for each item and bar size it asks the terminal for the rows and
 * writes them as one candle file. descargar reads the origins file first, then opens a single
 * connection that all the items share. Progress, counts and errors gather in one EstadoDescarga,
 * which is written out again at each notice. A contract or series that cannot be fetched becomes
 * an entry of `errores` and the loop goes on; any other error inside the loop goes through the
 * same end step and is then thrown again.
 */
#include "broker/descarga.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <variant>

#include "broker/busqueda.hpp"
#include "broker/conexion.hpp"
#include "broker/historia.hpp"
#include "broker/mensajes.hpp"
#include "common/fallos.hpp"
#include "download/tarea.hpp"
#include "import/escritura.hpp"
#include "import/importacion.hpp"
#include "paths/rutas.hpp"

namespace corredor {

namespace fs = std::filesystem;

namespace {

using descargar::EstadoDescarga;

bool vacio(const Json& v) { return !comun::verdad(v); }

// Gives null both for a missing key and for an `orden` that is no object, so callers need no check
// of their own before reading a field.
Json valor(const Json& orden, const char* clave) {
    if (!orden.is_object()) return Json();
    auto it = orden.find(clave);
    return it == orden.end() ? Json() : *it;
}

Puerto puerto_orden(const Json& v) {
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null() || vacio(v)) return std::monostate{};
    return comun::escribir_json(v);  // conectar names it as no valid port
}

// Both sizes are the default only when `velas` is empty or no array. In a filled array unknown
// entries are dropped: ["1h", "5m"] gives just "1h".
std::vector<std::string> velas_orden(const Json& orden) {
    const Json v = valor(orden, "velas");
    if (vacio(v) || !v.is_array()) return {"1h", "1d"};
    std::vector<std::string> r;
    for (const auto& x : v)
        if (x.is_string() && (x == "1h" || x == "1d")) r.push_back(x.get<std::string>());
    return r;
}

std::string texto_de(const Json& v) { return v.is_string() ? v.get<std::string>() : (v.is_null() ? "" : comun::escribir_json(v)); }

// Whether an entry of `errores` is about `simbolo` already: it begins with the symbol and a
// blank or a colon.
bool citado(const std::vector<std::string>& errores, const std::string& simbolo) {
    // The strict size test guarantees that a character follows the symbol. That character must end
    // the word, so an entry "ABCD: ..." does not count as one about "ABC".
    for (const auto& e : errores)
        if (e.size() > simbolo.size() && e.compare(0, simbolo.size(), simbolo) == 0 &&
            (e[simbolo.size()] == ' ' || e[simbolo.size()] == ':'))
            return true;
    return false;
}

// A missing or malformed entry counts as not ours, which makes descargar keep the existing file
// and pick another name.
bool de_corredor(const Json& fuentes, const std::string& base) {
    auto it = fuentes.find(base);
    if (it == fuentes.end() || !it->is_object()) return false;
    auto f = it->find("fuente");
    return f != it->end() && f->is_string() && *f == "corredor";
}

void escribir_filas(const fs::path& destino, const std::vector<FilaHistoria>& filas) {
    importar::VelasImportadas v;
    const std::size_t n = filas.size();
    v.t.reserve(n);
    for (auto* c : {&v.open, &v.high, &v.low, &v.close}) c->valores.reserve(n);
    importar::Columna vol;
    vol.valores.reserve(n);
    for (const auto& f : filas) {
        v.t.push_back(f.t);
        v.open.valores.push_back(f.open);
        v.high.valores.push_back(f.high);
        v.low.valores.push_back(f.low);
        v.close.valores.push_back(f.close);
        vol.valores.push_back(f.volume);
    }
    v.volumen = std::move(vol);
    importar::escribir_velas(destino, v, "\r\n");
}

}  // namespace

std::string clase_item(const Json& item) {
    const Json c = valor(item, "clase");
    if (c.is_string())
        for (const auto& [tipo, clase] : CLASE)
            if (clase == c.get_ref<const std::string&>()) return std::string(clase);
    return "accion";
}

std::string simbolo_item(const Json& item) { return importar::simbolo_limpio(texto_de(valor(item, "simbolo"))); }

double anos_orden(const Json& orden) {
    const Json v = valor(orden, "anos");
    // Only an empty value falls back; a text holding 0 is a number like any other.
    if (vacio(v)) return 10.0;
    double x = 10.0;
    if (v.is_number()) {
        x = v.get<double>();
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        char* fin = nullptr;
        // strtod stops at the first character it cannot use, so `fin` must reach the end: "5x" is
        // refused. "inf" and "nan" do parse, hence the finite test.
        x = std::strtod(s.c_str(), &fin);
        if (fin != s.c_str() + s.size() || !std::isfinite(x)) throw ErrorCorredor(mensajes::anos_no_validos(s));
    } else {
        throw ErrorCorredor(mensajes::anos_no_validos(comun::escribir_json(v)));
    }
    // clamp would let a NaN through, since its comparisons with NaN are false. Other values are
    // pulled to the nearest limit: 0.2 gives 0.5 and 30 gives 20.
    if (std::isnan(x)) x = 10.0;
    return std::clamp(x, 0.5, 20.0);
}

void descargar(const Json& orden) {
    const Json items_json = valor(orden, "items");
    const Json items = items_json.is_array() ? items_json : Json::array();
    const std::vector<std::string> velas = velas_orden(orden);
    const double anos = anos_orden(orden);

    EstadoDescarga estado;
    // One unit of work is one item at one bar size: 3 items at 2 sizes make 6. Each path through
    // the loop that carries on must add its share to `hechos`, or the count would not reach the
    // total.
    estado.total = static_cast<std::int64_t>(items.size() * velas.size());
    estado.inicio = descargar::hora_estado();
    const auto aviso = [&](const std::string& t) {
        estado.actual = t;
        descargar::escribir_estado(estado);
    };
    const auto acabar = [&] {
        estado.en_marcha = false;
        estado.fin = descargar::hora_estado();
        estado.actual.clear();
        descargar::escribir_estado(estado);
    };
    aviso(std::string(mensajes::CONECTANDO));

    // Read once to decide the "-IB" names; a damaged file stops here and stays as it is.
    Json fuentes = Json::object();
    {
        auto l = comun::leer_archivo_json(pasavelas::FUENTES());
        if (l.estado == comun::EstadoLectura::danado || (l.estado != comun::EstadoLectura::ausente && !l.valor.is_object()))
            throw ErrorCorredor(mensajes::fuentes_danado(pasavelas::FUENTES().filename().string()));
        if (l.estado != comun::EstadoLectura::ausente) fuentes = std::move(l.valor);
    }

    Conexion con;
    try {
        // A connection failure, or a port that is not valid, ends the order as finished with one
        // error; nothing is thrown to the caller.
        con = conectar(puerto_orden(valor(orden, "puerto")));
    } catch (const std::exception& e) {
        estado.errores.push_back(comun::cortar_utf8(e.what(), ERROR_MAX));
        acabar();
        return;
    }

    Json nuevas = Json::object();
    const auto final = [&] {
        con.cliente->disconnect();
        pasavelas::anotar_fuentes(nuevas);
        acabar();
    };
    try {
        for (const Json& item : items) {
            // Unlike a contract that cannot be resolved, an item that is no object stops the whole
            // order.
            if (!item.is_object()) throw ErrorCorredor(mensajes::item_no_valido());
            const std::string sim = simbolo_item(item);
            const std::string clase = clase_item(item);
            Contract c;
            try {
                c = _contrato(*con.cliente, item);
            } catch (const std::exception& e) {
                estado.errores.push_back(comun::cortar_utf8(sim + ": " + e.what(), ERROR_MAX));
                // Without a contract none of its sizes can be requested, so all of them count as
                // done at once.
                estado.hechos += static_cast<std::int64_t>(velas.size());
                continue;
            }
            const std::string tipo = texto_de(valor(item, "tipo"));
            for (const std::string& v : velas) {
                aviso(sim + " " + v + std::string(mensajes::PIDIENDO));
                std::vector<FilaHistoria> filas;
                try {
                    filas = _historia(*con.cliente, c, tipo, v, anos,
                                      [&](const std::string& t) { aviso(sim + " " + v + " · " + t); });
                } catch (const std::exception& e) {
                    // Emptying the rows sends a failed series through the short-series branch
                    // below. The error just added begins with the symbol, so citado keeps a second
                    // "no data" entry from following it.
                    filas.clear();
                    estado.errores.push_back(comun::cortar_utf8(sim + " " + v + ": " + comun::texto_fallo(e), ERROR_MAX));
                }
                if (filas.size() < FILAS_MIN) {
                    if (!citado(estado.errores, sim)) estado.errores.push_back(sim + " " + v + std::string(mensajes::SIN_DATOS));
                    ++estado.hechos;
                    continue;
                }
                const std::string y = v == "1d" ? "Y-" : "";
                // An hourly series gives a name like "accion_ABC" and a daily one "accion_Y-ABC".
                // When that file exists and its origin is not the broker, the daily one becomes
                // "accion_Y-ABC-IB", which leaves the existing file untouched. The symbol is cut
                // to 17 characters there, so with the suffix it takes at most 20.
                std::string base = clase + "_" + y + sim;
                if (fs::exists(rutas::MERCADOS() / (base + ".csv")) && !de_corredor(fuentes, base))
                    base = clase + "_" + y + sim.substr(0, 17) + "-IB";
                fs::create_directories(rutas::MERCADOS());
                escribir_filas(rutas::MERCADOS() / (base + ".csv"), filas);
                Json entrada = {{"fuente", "corredor"}, {"conId", valor(item, "conId")}, {"tipo", valor(item, "tipo")}};
                // Kept in memory too, so that the same series met again in this order is
                // recognised as the broker's and overwrites its own file.
                fuentes[base] = entrada;
                nuevas[base] = entrada;
                // Each file's origin right away: a download stopped midway keeps the entries
                // of the files it wrote.
                pasavelas::anotar_fuentes(Json{{base, entrada}});
                ++estado.hechos;
                // Publishes the new count with no current task. The branches that skip a series do
                // not write the status; their count appears with the next notice.
                aviso("");
            }
        }
    } catch (...) {
        try {
            final();
        } catch (...) {
            // The loop's own error is the one to report.
        }
        throw;
    }
    // Outside the try, so that a failure of the end step does not make it run twice.
    final();
}

}  // namespace corredor

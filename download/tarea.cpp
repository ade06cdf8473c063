/*
 * Runs a list of download ids one by one and mirrors the progress into the status file. tarea
 * filters and orders the ids, then passes each to descargar_id, which picks the source's function
 * and turns its outcome into an error line or nothing. One EstadoDescarga is shared with the
 * progress callback by reference, and each report rewrites the file from it. An exception thrown
 * by one id becomes an entry in `errores`, and the loop goes on to the next.
 */
#include "download/tarea.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "common/entradas.hpp"
#include "common/fallos.hpp"
#include "common/plataforma.hpp"
#include "common/texto.hpp"
#include "download/binance.hpp"
#include "download/catalogo.hpp"
#include "download/duka.hpp"
#include "download/mensajes.hpp"
#include "download/modulo.hpp"
#include "download/yahoo.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"

namespace descargar {

namespace fs = std::filesystem;
using comun::Json;

namespace {

constexpr std::size_t LARGO_LINEA = 160;
constexpr double MAX_ANOS = 100;

// Empty pieces are kept, "a,,b" giving "a", "" and "b", and an empty text gives one empty piece,
// so the result has at least one element.
std::vector<std::string> partir(const std::string& s, char sep) {
    std::vector<std::string> r;
    std::size_t desde = 0;
    for (;;) {
        const auto p = s.find(sep, desde);
        r.push_back(s.substr(desde, p == std::string::npos ? std::string::npos : p - desde));
        if (p == std::string::npos) return r;
        desde = p + 1;
    }
}

// The origin recorded for a candle file by the MetaTrader 5 import or the broker download:
// their prices come in other units and must not be mixed with a public source's.
std::string origen_ajeno(const fs::path& ruta) {
    // The key is the candle file's name without its extension. An entry of the wrong shape, or an
    // origin other than the two below, yields an empty text, which lets the download proceed.
    const Json fuentes = comun::leer_json_o(rutas::USUARIO() / "fuentes_datos.json", Json::object());
    if (!fuentes.is_object()) return {};
    const auto it = fuentes.find(ruta.stem().string());
    if (it == fuentes.end() || !it->is_object()) return {};
    const auto f = it->find("fuente");
    if (f == it->end() || !f->is_string()) return {};
    const auto& fuente = f->get_ref<const std::string&>();
    return fuente == "mt5" || fuente == "corredor" ? fuente : std::string();
}

// One id; the error line it leaves, or nothing.
std::optional<std::string> descargar_id(const std::string& texto, double anos, const Aviso& aviso) {
    // Needs four pieces separated by ":"; with fewer, at() throws. tarea passes only ids that
    // id_valido accepted.
    const auto partes = partir(texto, ':');
    const IdDescarga id{partes.at(0), partes.at(1), partes.at(2), partes.at(3)};
    const fs::path ruta = archivo_velas(id);
    // Checked before a source is called, so a refused id starts no download.
    if (const auto ajeno = origen_ajeno(ruta); !ajeno.empty())
        return comun::cortar_utf8(mensajes::otro_origen(texto, ruta.filename().string(), ajeno), LARGO_LINEA);
    Resultado r;
    // `anos` reaches only the Dukascopy minute and Binance downloads. Any source other than these
    // two names goes to yahoo.
    if (id.fuente == "duka")
        r = id.velas == "1h" ? duka_horas(id.sim, id.clase, aviso) : duka_minutos(id.sim, id.clase, anos, aviso);
    else if (id.fuente == "binance")
        r = binance(id.sim, id.velas, anos, aviso);
    else
        r = yahoo(id.sim, id.clase, id.velas, aviso);
    if (const auto* t = std::get_if<std::string>(&r)) return id.sim + " " + id.velas + ": " + *t;
    // The text case has already returned, so the variant holds a bool here and std::get cannot
    // throw.
    if (!std::get<bool>(r)) return id.sim + " " + id.velas + mensajes::NO_RESPONDIO;
    return std::nullopt;
}

}  // namespace

Json EstadoDescarga::json() const {
    Json j = Json::object();
    j["en_marcha"] = en_marcha;
    j["total"] = total;
    j["hechos"] = hechos;
    j["actual"] = actual;
    j["errores"] = errores;
    if (inicio) j["inicio"] = *inicio;
    if (fin) j["fin"] = *fin;
    return j;
}

void escribir_estado(const EstadoDescarga& e, const fs::path& ruta) {
    comun::EstiloJson estilo;
    estilo.ascii = false;
    comun::escribir_archivo_json(ruta, e.json(), estilo);
}

void escribir_estado(const EstadoDescarga& e) { escribir_estado(e, ESTADO()); }

std::string hora_estado() { return comun::hora_local_texto(std::time(nullptr), "%d/%m/%Y %H:%M"); }

std::optional<double> leer_anos(const std::string& texto) {
    std::string_view s = comun::recortar(texto);
    // from_chars refuses a leading "+", so it is removed first: "+2.5" reads as 2.5.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double x = 0;
    const auto [fin, error] = std::from_chars(s.data(), s.data() + s.size(), x);
    // Comparing `fin` with the end rejects trailing text such as "2a". from_chars also parses
    // "inf" and "nan", hence the isfinite test. "1e2" passes as exactly 100, while "100.5" does
    // not.
    if (s.empty() || error != std::errc() || fin != s.data() + s.size() || !std::isfinite(x) || x > MAX_ANOS)
        return std::nullopt;
    return x;
}

std::string linea_fallo(const std::string& id, std::exception_ptr e) {
    return comun::cortar_utf8(id + ": " + comun::texto_fallo(e), LARGO_LINEA);
}

int tarea(const std::vector<std::string>& args) {
    tareas::prioridad_baja();
    std::vector<std::string> ids;
    // Pieces that are empty or not valid are dropped without an error line and do not count in
    // `total`. With no arguments the list is empty, and the status file is still written.
    for (auto& pieza : partir(args.empty() ? std::string() : args[0], ','))
        if (!pieza.empty() && id_valido(pieza)) ids.push_back(std::move(pieza));
    double anos = 2.0;
    if (args.size() >= 2) {
        const auto a = leer_anos(args[1]);
        if (!a) {
            std::fprintf(stderr, "%s\n", mensajes::anos_texto_no_valido(args[1]).c_str());
            return 2;
        }
        anos = *a;
    }

    EstadoDescarga estado;
    estado.total = static_cast<std::int64_t>(ids.size());
    estado.inicio = hora_estado();
    // Captures `estado` by reference, so it must not be called after tarea returns. A step changes
    // only `actual`, but the whole record is written.
    const Aviso aviso = [&estado](const std::string& t) {
        estado.actual = t;
        escribir_estado(estado);
    };
    // Only "not duka before duka" counts as less, and the stable sort keeps the given order inside
    // each group: duka:A, binance:B, duka:C, yahoo:D becomes binance:B, yahoo:D, duka:A, duka:C.
    std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return a.rfind("duka:", 0) != 0 && b.rfind("duka:", 0) == 0;
    });
    // The page shows at once that the task runs, even when the first series never reports.
    escribir_estado(estado);
    // Sources found unreachable: their later ids end with the same failure instead of waiting again.
    std::map<std::string, std::exception_ptr> inalcanzables;
    for (const auto& id : ids) {
        const std::string fuente = id.substr(0, id.find(':'));
        try {
            // Rethrowing inside the try sends a skipped id through the same handlers as a real
            // failure, so its line carries its own id.
            if (const auto it = inalcanzables.find(fuente); it != inalcanzables.end())
                std::rethrow_exception(it->second);
            if (auto linea = descargar_id(id, anos, aviso)) estado.errores.push_back(std::move(*linea));
        } catch (const ErrorDescarga& e) {
            // Only sin_conexion marks the source; after any other kind, its next id is tried as
            // usual. emplace leaves an existing entry alone, so the first failure is the one
            // repeated.
            if (e.tipo() == ErrorDescarga::Tipo::sin_conexion) inalcanzables.emplace(fuente, std::current_exception());
            estado.errores.push_back(linea_fallo(id, std::current_exception()));
        } catch (...) {
            // Failures of other types, a status write that throws during a download included, also
            // cost only this id.
            estado.errores.push_back(linea_fallo(id, std::current_exception()));
        }
        // Failed and skipped ids count too, so `hechos` reaches `total` when the loop ends.
        ++estado.hechos;
        // Clears `actual` and writes out the new count and any new error line.
        aviso("");
    }
    estado.en_marcha = false;
    estado.actual.clear();
    estado.fin = hora_estado();
    escribir_estado(estado);
    // Failed ids do not change the exit code; they show only in `errores`.
    return 0;
}

void registrar_descargar() { comun::registrar_entrada("descargar", tarea); }

}  // namespace descargar

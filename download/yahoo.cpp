/*
 * Turns one chart answer into candle rows and stores them in the symbol's file. yahoo fetches the
 * body, filas_yahoo parses, adjusts and filters it, and the result is then merged or written
 * whole. The answer is a set of parallel lists in which one index means one bar, so the helpers
 * keep positions even for nulls. A structural fault throws before the file is touched, while a
 * null price only drops its row. The clock is read once per call, so the request and the closing
 * check agree on the time.
 */
#include "download/yahoo.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "download/catalogo.hpp"
#include "download/mensajes.hpp"
#include "download/red.hpp"

namespace descargar {

namespace {

using comun::Json;

// A price as the answer gave it, whole or decimal; nothing for null.
using Numero = std::optional<std::variant<std::int64_t, double>>;

// Needs a number that is present; callers test for null first. It serves arithmetic and zero
// checks, while celda keeps the original kind for output.
double valor(const Numero& n) {
    return std::holds_alternative<std::int64_t>(*n) ? static_cast<double>(std::get<std::int64_t>(*n))
                                                     : std::get<double>(*n);
}

// Integers are tested first because is_number accepts them too; in the other order 150 would be
// stored as a decimal.
Numero numero(const Json& j) {
    if (j.is_null()) return std::nullopt;
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_number()) return j.get<double>();
    throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::grafico_sin("números en sus precios"));
}

// Returns a reference into j, so the parsed document must outlive the result. A value that is not
// an object fails the same way as a missing key.
const Json& parte(const Json& j, const char* clave) {
    if (!j.is_object()) throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::grafico_sin(clave));
    auto it = j.find(clave);
    if (it == j.end()) throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::grafico_sin(clave));
    return *it;
}

const Json& primero(const Json& lista, const char* que) {
    if (!lista.is_array() || lista.empty()) throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::grafico_sin(que));
    return lista.front();
}

// Nulls stay as empty entries; skipping them would shift later prices onto the wrong timestamps.
std::vector<Numero> lista(const Json& j, const char* que) {
    if (!j.is_array()) throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::grafico_sin(que));
    std::vector<Numero> r;
    r.reserve(j.size());
    for (const auto& e : j) r.push_back(numero(e));
    return r;
}

// Any other size counts as five minutes, the same fallback as consulta_yahoo, so the closing and
// grid checks match the bars requested.
std::int64_t segundos_de(const std::string& v) {
    if (v == "1d") return 86400;
    if (v == "1h") return 3600;
    return 300;
}

Celda celda(const Numero& n) {
    if (std::holds_alternative<std::int64_t>(*n)) return std::get<std::int64_t>(*n);
    return std::get<double>(*n);
}

}  // namespace

std::string consulta_yahoo(const std::string& sim, const std::string& v, std::int64_t ahora) {
    std::string r = "/v8/finance/chart/" + sim;
    if (v == "1d") return r + "?period1=1325376000&period2=" + std::to_string(ahora) + "&interval=1d&events=div,splits";
    if (v == "1h") return r + "?interval=60m&range=730d";
    return r + "?interval=5m&range=60d";
}

Filas filas_yahoo(std::string_view cuerpo, const std::string& v, std::int64_t ahora) {
    const auto j = comun::probar_json(cuerpo);
    if (!j) throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::grafico_sin("JSON válido"));
    const Json& r = primero(parte(parte(*j, "chart"), "result"), "result");
    const Json& ind = parte(r, "indicators");
    const Json& q = primero(parte(ind, "quote"), "quote");
    std::vector<std::int64_t> tiempos;
    const Json& ts = parte(r, "timestamp");
    if (!ts.is_array()) throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::grafico_sin("timestamp"));
    for (const auto& t : ts) tiempos.push_back(comun::entero(t, "timestamp"));
    // This order is relied on below: index 3 is the close used for the factor, and the rows are
    // written in the same sequence.
    std::vector<Numero> precios[4] = {lista(parte(q, "open"), "open"), lista(parte(q, "high"), "high"),
                                      lista(parte(q, "low"), "low"), lista(parte(q, "close"), "close")};

    // Only daily prices are adjusted. An absent or empty adjclose leaves them untouched, in their
    // original number kind.
    if (v == "1d" && ind.is_object() && ind.contains("adjclose")) {
        const Json& a = ind["adjclose"];
        const auto ajustes = a.is_array() && !a.empty() ? lista(parte(a.front(), "adjclose"), "adjclose")
                                                        : std::vector<Numero>{};
        if (!ajustes.empty()) {
            const auto& cierres = precios[3];
            // All factors are worked out before any price changes, because cierres refers to a
            // list that the next loop overwrites. A close of 100 with adjclose 95 gives 0.95, so
            // an open of 98 becomes 93.1. A null or zero on either side leaves no factor, and the
            // row is later skipped.
            std::vector<std::optional<double>> factor(std::min(ajustes.size(), cierres.size()));
            for (std::size_t i = 0; i < factor.size(); ++i)
                if (ajustes[i] && cierres[i] && valor(ajustes[i]) != 0 && valor(cierres[i]) != 0)
                    factor[i] = valor(ajustes[i]) / valor(cierres[i]);
            for (auto& p : precios) {
                std::vector<Numero> nuevo(std::min(p.size(), factor.size()));
                for (std::size_t i = 0; i < nuevo.size(); ++i)
                    if (p[i] && factor[i] && *factor[i] != 0) nuevo[i] = valor(p[i]) * *factor[i];
                p = std::move(nuevo);
            }
        }
    }

    std::vector<Numero> volumen;
    // Without a usable volume list, zeros as long as the timestamps stand in, so the missing
    // volume does not shorten the result.
    if (q.contains("volume") && q["volume"].is_array() && !q["volume"].empty())
        volumen = lista(q["volume"], "volume");
    else
        volumen.assign(tiempos.size(), std::int64_t{0});

    // Lists may differ in length; only positions present in all of them make a row.
    std::size_t n = std::min(tiempos.size(), volumen.size());
    for (const auto& p : precios) n = std::min(n, p.size());
    const std::int64_t paso = segundos_de(v);
    // Keyed by time, so rows come out in order whatever the answer's order, and a repeated
    // timestamp keeps its last row.
    std::map<std::int64_t, std::string> nuevas;
    for (std::size_t i = 0; i < n; ++i) {
        if (!precios[0][i] || !precios[1][i] || !precios[2][i] || !precios[3][i]) continue;
        // A bar that has not closed yet is still forming: it is never stored.
        if (tiempos[i] + paso > ahora) continue;
        const Numero& vol = volumen[i];
        const Celda cv = (!vol || valor(vol) == 0) ? Celda{std::int64_t{0}} : celda(vol);
        nuevas[tiempos[i]] = linea_csv({tiempos[i], celda(precios[0][i]), celda(precios[1][i]), celda(precios[2][i]),
                                        celda(precios[3][i]), cv});
    }
    // The live candle of an intraday answer comes last, stamped off the grid of the bars.
    if (v != "1d" && nuevas.size() >= 2) {
        const auto ultima = std::prev(nuevas.end());
        // Gaps of several whole bars pass: for 1h, 7200 % 3600 is 0, while a row 1234 seconds
        // after the previous one is erased.
        if ((ultima->first - std::prev(ultima)->first) % paso != 0) nuevas.erase(ultima);
    }
    Filas f;
    for (const auto& [t, l] : nuevas) f.poner(t, l);
    return f;
}

bool yahoo(const std::string& sim, const std::string& clase, const std::string& v, const Aviso& aviso) {
    comprobar_mercado(sim, clase, "yahoo", v);
    aviso(mensajes::progreso_yahoo(sim, v));
    const auto ahora = static_cast<std::int64_t>(std::floor(reloj().ahora()));
    Enlace enlace(mensajes::YAHOO);
    const auto cuerpo = bajar(url_yahoo_grafico() + consulta_yahoo(sim, v, ahora), 4, 4, 60, TOPE_CUERPO, &enlace);
    if (!cuerpo || cuerpo->empty()) return false;
    Filas nuevas = filas_yahoo(*cuerpo, v, ahora);
    const auto ruta = archivo_velas({"yahoo", clase, sim, v});
    // A new dividend or split rescales past adjusted prices, so daily rows start from nothing.
    // Intraday answers reach back only a limited range, so older stored rows are loaded and kept.
    Filas filas = v == "1d" ? Filas{} : leer(ruta);
    nuevas.recorrer([&](std::int64_t t, std::string_view l) { filas.poner(t, l); });
    // For intraday sizes the stored rows count too: an answer with no usable rows still saves them
    // and returns true.
    if (filas.empty()) return false;
    guardar(ruta, filas);
    return true;
}

}  // namespace descargar

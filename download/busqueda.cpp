/*
 * Lists the built-in catalogue and searches it together with Binance's pairs and Yahoo's search
 * service. A search fills one Resultados in that order, and the first source to offer a market
 * keeps it, so the order of the steps decides which duplicate survives. Failures of the outside
 * sources are reported by name and do not discard earlier hits. The pair list is cached for the
 * whole process behind a mutex; the lookup tables are constant.
 */
#include "download/busqueda.hpp"

#include <algorithm>
#include <mutex>

#include "common/texto.hpp"
#include "download/catalogo.hpp"
#include "download/mensajes.hpp"
#include "download/modulo.hpp"
#include "download/red.hpp"
#include "paths/rutas.hpp"

namespace descargar {

namespace fs = std::filesystem;
using comun::Json;

namespace {

// Applied only when the list is handed over, so the hits cut are the last ones added.
constexpr std::size_t MAX_RESULTADOS = 40;
constexpr double VIDA_PARES = 86400;
const char* const COTIZADAS[] = {"USDT", "USDC", "EUR"};

// The lock guards both the time and the pointer. The list itself is const and gets replaced, not
// edited, so a caller can go on reading its copy of the pointer without the lock.
struct CachePares {
    std::mutex cerrojo;
    double t = 0;
    std::shared_ptr<const std::vector<std::string>> lista = std::make_shared<const std::vector<std::string>>();
};

CachePares& PARES() {
    // Built on first use, which the language makes safe between threads.
    static CachePares c;
    return c;
}

bool termina_en(std::string_view s, std::string_view fin) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the ending.
    return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

bool contiene(std::string_view en, std::string_view que) { return en.find(que) != std::string_view::npos; }

// The candle-file stem of a catalogue series.
std::string tronco(const std::string& clase, const std::string& sim, const std::string& v) {
    // Hourly is the plain form and daily marks the symbol: cripto with BTCUSDT gives
    // "cripto_BTCUSDT" for 1h and "cripto_Y-BTCUSDT" for 1d. Other sizes go at the end, as in
    // "cripto_BTCUSDT_1m".
    if (v == "1h") return clase + "_" + sim;
    if (v == "1d") return clase + "_Y-" + sim;
    return clase + "_" + sim + "_" + v;
}

// Adds to the set without clearing it, so several folders can be gathered into one. A folder that
// can't be opened, even because it does not exist, raises ErrorDescarga.
void presentes(const fs::path& carpeta, std::set<std::string>& nombres) {
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec), fin;
    // Advancing with ec reports a failure through it instead of throwing; the loop then stops and
    // the check after it raises the error.
    for (; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        if (termina_en(nombre, ".csv")) nombres.insert(nombre.substr(0, nombre.size() - 4));
    }
    if (ec) throw ErrorDescarga(ErrorDescarga::Tipo::archivo, mensajes::carpeta_ilegible(carpeta.string()));
}

// The result list of one search and the markets already offered in it.
class Resultados {
public:
    // Keeps a reference, so the set must outlive this object.
    explicit Resultados(const std::set<motor::Clave>& hay) : hay_(hay) {}

    void anadir(const std::string& clase, const std::string& sim, const std::string& nombre, const std::string& fuente,
                const char* origen) {
        // The symbol is checked first, so a rejected one is not remembered. insert reports whether
        // the market is new; a repeat is dropped whatever its name or source.
        if (!simbolo_ok(sim) || !vistos_.insert({clase, sim}).second) return;
        Json ids = Json::array();
        for (const char* v : fuente == "yahoo" ? std::vector<const char*>{"1h", "1d"} : std::vector<const char*>{"1h"})
            ids.push_back(texto_id({fuente, clase, sim, v}));
        Json r = Json::object();
        r["clase"] = clase;
        r["sim"] = sim;
        r["nombre"] = nombre;
        r["fuente"] = fuente;
        r["origen"] = origen;
        r["ids"] = std::move(ids);
        // A market counts as downloaded with either its hourly key or its daily one, which has
        // "Y-" before the symbol.
        r["descargado"] = hay_.count({clase, sim}) > 0 || hay_.count({clase, "Y-" + sim}) > 0;
        res_.push_back(std::move(r));
    }

    // Callable only on an rvalue, because it moves the results out and leaves the object spent.
    Json lista() && {
        if (res_.size() > MAX_RESULTADOS) res_.erase(res_.begin() + MAX_RESULTADOS, res_.end());
        return std::move(res_);
    }

private:
    const std::set<motor::Clave>& hay_;
    std::set<std::pair<std::string, std::string>> vistos_;
    Json res_ = Json::array();
};

// False when there was no pair list to look in: Binance never answered this process.
bool pares_binance(const std::string& qq, Resultados& res) {
    const auto lista = binance_pares();
    if (lista->empty()) return false;
    int n = 0;
    for (const auto& s : *lista) {
        if (n == 4) break;
        // The pair must be strictly longer than the query, so that something is left to be the
        // quote currency.
        if (s.size() <= qq.size() || s.compare(0, qq.size(), qq) != 0) continue;
        const std::string_view cotizada = std::string_view(s).substr(qq.size());
        // The whole remainder must be a known currency. For "BTC", BTCEUR leaves "EUR" and is
        // taken, whereas a pair such as BTCSTUSDT leaves "STUSDT" and is not.
        if (std::find(std::begin(COTIZADAS), std::end(COTIZADAS), cotizada) == std::end(COTIZADAS)) continue;
        ++n;
        res.anadir("cripto", s, qq + "/" + std::string(cotizada) + " · Binance", "binance", "Binance");
    }
    return true;
}

// Missing and null fields read as empty. The result may point into quote, so it must not outlive
// it; the empty text is static for the same reason.
const std::string& texto_de(const Json& quote, const char* clave) {
    static const std::string vacio;
    auto it = quote.find(clave);
    if (it == quote.end() || it->is_null()) return vacio;
    return comun::texto(*it, clave);
}

// False when the service gave no answer at all (an answer 404 or an empty body is one).
bool quotes_yahoo(const std::string& texto, Resultados& res) {
    const auto cuerpo = bajar(url_yahoo_busqueda() + "/v1/finance/search?" + consulta_busqueda(texto), 1, 4, 8);
    if (!cuerpo) return false;
    if (cuerpo->empty()) return true;
    const Json j = comun::leer_json(*cuerpo);
    const Json quotes = comun::valor_o(j, "quotes", Json::array());
    // An answer of another shape still counts as an answer, only one without hits.
    if (!j.is_object() || !quotes.is_array()) return true;
    for (const auto& q : quotes) {
        // An entry that is not an object ends the reading, but the hits before it stay.
        if (!q.is_object()) return true;
        const auto tipo = q.find("quoteType");
        const std::string* clase = tipo != q.end() && tipo->is_string() ? valor_de(TIPO_YAHOO(), tipo->get<std::string>())
                                                                      : nullptr;
        const std::string& sim = texto_de(q, "symbol");
        // Types outside the table have no class here and are left out, as are entries without a
        // symbol.
        if (!clase || sim.empty()) continue;
        // The display name falls back from the short name to the long one and then to the symbol.
        // The exchange is appended afterwards, when there is one.
        std::string nombre = texto_de(q, "shortname");
        if (nombre.empty()) nombre = texto_de(q, "longname");
        if (nombre.empty()) nombre = sim;
        nombre = std::string(comun::recortar(nombre));
        if (auto b = q.find("exchDisp"); b != q.end() && comun::verdad(*b)) nombre += " · " + comun::forma_texto(*b);
        res.anadir(*clase, sim, nombre, "yahoo", "Yahoo");
    }
    return true;
}

}  // namespace

const Tabla& TIPO_YAHOO() {
    static const Tabla t{{"EQUITY", "accion"}, {"ETF", "etf"},         {"MUTUALFUND", "etf"},
                         {"INDEX", "indice"},  {"FUTURE", "materia"}, {"CURRENCY", "forex"},
                         {"CRYPTOCURRENCY", "cripto"}};
    return t;
}

// Keys are lower case, and several words appear with and without their accent, because valor_de
// compares exact bytes and buscar looks them up in lower case.
const Tabla& ES_EN() {
    static const Tabla t{
        {"oro", "gold"},          {"plata", "silver"},       {"petroleo", "crude oil"}, {"petróleo", "crude oil"},
        {"brent", "brent"},       {"gas", "natural gas"},    {"gas natural", "natural gas"},
        {"cobre", "copper"},      {"platino", "platinum"},   {"paladio", "palladium"},  {"trigo", "wheat"},
        {"maiz", "corn"},         {"maíz", "corn"},          {"soja", "soybean"},       {"cafe", "coffee"},
        {"café", "coffee"},       {"azucar", "sugar"},       {"azúcar", "sugar"},       {"cacao", "cocoa"},
        {"algodon", "cotton"},    {"algodón", "cotton"},     {"bono", "treasury"},      {"bonos", "treasury"},
        {"dolar", "dollar"},      {"dólar", "dollar"},       {"euro", "euro"},          {"libra", "pound"},
        {"yen", "yen"},           {"bitcoin", "bitcoin"},    {"ethereum", "ethereum"},  {"ibex", "ibex 35"}};
    return t;
}

const Tabla& CRIPTO_NOMBRES() {
    static const Tabla t{{"bitcoin", "BTC"},   {"ethereum", "ETH"}, {"ether", "ETH"},     {"solana", "SOL"},
                         {"ripple", "XRP"},    {"cardano", "ADA"},  {"dogecoin", "DOGE"}, {"litecoin", "LTC"},
                         {"polkadot", "DOT"},  {"chainlink", "LINK"}, {"avalanche", "AVAX"}, {"binance", "BNB"},
                         {"tron", "TRX"},      {"polygon", "POL"}};
    return t;
}

// Returns a pointer into the table, or null when the key is absent. It stays valid for the tables
// above because they are static.
const std::string* valor_de(const Tabla& tabla, std::string_view clave) {
    for (const auto& [k, v] : tabla)
        if (k == clave) return &v;
    return nullptr;
}

// Gives one entry for each series and bar size. Both folders are read once at the start, so
// marking an entry as downloaded is a lookup in memory rather than a disk access.
Json catalogo() {
    std::set<std::string> nombres;
    presentes(rutas::MERCADOS(), nombres);
    presentes(rutas::MINUTOS(), nombres);
    Json r = Json::array();
    for (const auto& [clase, filas] : CATALOGO())
        for (const auto& m : filas)
            for (const auto& v : *velas_de(m.fuente)) {
                Json e = Json::object();
                e["id"] = texto_id({m.fuente, clase, m.sim, v});
                e["clase"] = clase;
                e["sim"] = m.sim;
                e["nombre"] = m.nombre;
                e["fuente"] = m.fuente;
                e["velas"] = v;
                e["descargado"] = nombres.count(tronco(clase, m.sim, v)) > 0;
                r.push_back(std::move(e));
            }
    return r;
}

Json buscar(std::string_view q_tecleada, const std::set<motor::Clave>& hay, std::vector<std::string>* sin_respuesta) {
    const std::string q(comun::recortar(q_tecleada));
    const std::string ql = comun::minusculas(q);
    // Shorter queries end here, before any request is made, and leave sin_respuesta as it was.
    if (comun::largo(ql) < 2) return Json::array();
    Resultados res(hay);

    const std::string* cripto = valor_de(CRIPTO_NOMBRES(), ql);
    // The start of a Binance pair to look for: a known name gives its ticker, so "bitcoin" becomes
    // "BTC"; otherwise separators are dropped and the rest is raised, so "eth-" becomes "ETH".
    std::string qq;
    if (cripto) {
        qq = *cripto;
    } else {
        for (char c : ql)
            if (c != '/' && c != '-') qq += c;
        qq = comun::mayusculas(qq);
    }

    // Two letters match inside too many English words, as "il" does in "silver", so translations
    // need at least three.
    const bool traducible = comun::largo(ql) >= 3;
    for (const auto& [clase, filas] : CATALOGO())
        for (const auto& m : filas) {
            // Translates the row's own name, so that a row called "Oro" is also found by "gold".
            const std::string* en = traducible ? valor_de(ES_EN(), comun::minusculas(m.nombre)) : nullptr;
            if (contiene(comun::minusculas(m.sim), ql) || contiene(comun::minusculas(m.nombre), ql) ||
                (en && contiene(comun::minusculas(*en), ql)) ||
                (cripto && clase == "cripto" && m.sim.compare(0, cripto->size(), *cripto) == 0))
                res.anadir(clase, m.sim, m.nombre, m.fuente, "catálogo");
        }

    // The two outside steps fail without a message: the hits found so far stand, and the caller
    // learns which source could not be asked.
    const auto sin = [&](const char* fuente) {
        if (sin_respuesta) sin_respuesta->emplace_back(fuente);
    };
    try {
        if (!pares_binance(qq, res)) sin("Binance");
    } catch (const std::exception&) {
        sin("Binance");
    }
    try {
        const std::string* en = valor_de(ES_EN(), ql);
        // Yahoo gets the English word when there is one, "gold" for "oro"; otherwise the trimmed
        // query with its case as typed.
        if (!quotes_yahoo(en ? *en : q, res)) sin("Yahoo");
    } catch (const std::exception&) {
        sin("Yahoo");
    }
    return std::move(res).lista();
}

std::shared_ptr<const std::vector<std::string>> binance_pares() {
    auto& c = PARES();
    // Held during the download too, so simultaneous callers wait for one request instead of each
    // sending their own.
    std::lock_guard lock(c.cerrojo);
    // An empty list is retried whatever its age. If the download brings nothing, the old list is
    // returned and its time stays, so the next call tries again.
    if (reloj().ahora() - c.t > VIDA_PARES || c.lista->empty()) {
        const auto cuerpo = bajar(url_binance_api() + "/api/v3/ticker/price", 2, 1, 15);
        if (cuerpo && !cuerpo->empty()) {
            const double ahora = reloj().ahora();
            const Json j = comun::leer_json(*cuerpo);
            if (!j.is_array()) throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::pares_no_validos());
            std::vector<std::string> lista;
            for (const auto& e : j) {
                const std::string& s = comun::texto(comun::en(e, "symbol"), "symbol");
                if (std::any_of(std::begin(COTIZADAS), std::end(COTIZADAS), [&](const char* k) { return termina_en(s, k); }))
                    lista.push_back(s);
            }
            std::sort(lista.begin(), lista.end());
            // Time and list change together only after the whole answer has been read; an
            // exception before this point leaves the cache as it was.
            c.t = ahora;
            c.lista = std::make_shared<const std::vector<std::string>>(std::move(lista));
        }
    }
    return c.lista;
}

void olvidar_pares() {
    auto& c = PARES();
    std::lock_guard lock(c.cerrojo);
    // The empty list alone forces a download on the next request; pointers handed out earlier keep
    // their old list.
    c.t = 0;
    c.lista = std::make_shared<const std::vector<std::string>>();
}

std::string consulta_busqueda(std::string_view texto) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string r = "q=";
    // Works on bytes, so "ñ" becomes "%C3%B1", and a space becomes "+", as in "crude+oil". The
    // unsigned type keeps the index c >> 4 within 0 to 15.
    for (unsigned char c : texto) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~')
            r += static_cast<char>(c);
        else if (c == ' ')
            r += '+';
        else
            r += {'%', HEX[c >> 4], HEX[c & 15]};
    }
    return r + "&quotesCount=12&newsCount=0";
}

}  // namespace descargar

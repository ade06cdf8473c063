/*
 * Holds the fixed tables of sources, bar sizes, classes and markets, and checks callers' text
 * against them. The tables are built on first use and then handed out as const references to the
 * same objects. An id travels as text: leer_id splits and checks it, texto_id joins the parts
 * again, and archivo_velas maps them to a path. leer_id and comprobar_mercado apply the same
 * symbol and class rules, one answering nothing and the other throwing, so a rule changed in one
 * belongs in the other too. texto_id and archivo_velas check nothing, so their parts must already
 * be valid.
 */
#include "download/catalogo.hpp"

#include <algorithm>

#include "download/mensajes.hpp"
#include "download/modulo.hpp"
#include "paths/rutas.hpp"

namespace descargar {

namespace {

std::vector<Mercado> fijos(std::initializer_list<std::pair<const char*, const char*>> filas, const char* fuente) {
    std::vector<Mercado> r;
    for (const auto& [sim, nombre] : filas) r.push_back({sim, nombre, fuente});
    return r;
}

// Rows whose name is built from the symbol by `nombre`.
template <class F>
std::vector<Mercado> construidos(std::initializer_list<const char*> simbolos, const char* fuente, F nombre) {
    // `nombre` gets a std::string, not the literal, so that the namers can use substr and find.
    std::vector<Mercado> r;
    for (const char* sim : simbolos) r.push_back({sim, nombre(std::string(sim)), fuente});
    return r;
}

std::string mismo(const std::string& sim) { return sim; }


}  // namespace

const std::vector<Fuente>& VELAS() {
    // C++ runs a function-local static's initialiser once, even when several threads make the
    // first call together.
    static const std::vector<Fuente> v{
        {"duka", {"1h", "1m"}}, {"binance", {"1h", "5m"}}, {"yahoo", {"1d", "1h", "5m"}}};
    return v;
}

// The pointer aims into the static table, so callers may keep it without copying the list.
const std::vector<std::string>* velas_de(std::string_view fuente) {
    for (const auto& [clave, velas] : VELAS())
        if (clave == fuente) return &velas;
    return nullptr;
}

const std::vector<Clase>& CATALOGO() {
    // Forex names are cut after the third letter, EURUSD giving EUR/USD, so a new row there needs
    // a six-letter symbol.
    static const std::vector<Clase> c{
        {"forex", construidos({"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCAD", "USDCHF", "NZDUSD", "EURJPY",
                               "GBPJPY", "EURGBP"},
                              "duka", [](const std::string& s) { return s.substr(0, 3) + "/" + s.substr(3); })},
        {"indice", fijos({{"USA500IDXUSD", "S&P 500"},
                          {"USATECHIDXUSD", "Nasdaq 100"},
                          {"USA30IDXUSD", "Dow Jones"},
                          {"DEUIDXEUR", "DAX"},
                          {"GBRIDXGBP", "FTSE 100"},
                          {"JPNIDXJPY", "Nikkei 225"}},
                         "duka")},
        {"materia", fijos({{"XAUUSD", "Oro"},
                           {"XAGUSD", "Plata"},
                           {"BRENTCMDUSD", "Petróleo Brent"},
                           {"LIGHTCMDUSD", "Petróleo WTI"},
                           {"GASCMDUSD", "Gas natural"},
                           {"COPPERCMDUSD", "Cobre"}},
                          "duka")},
        {"cripto", construidos({"BTCUSDT", "ETHUSDT", "BNBUSDT", "SOLUSDT", "XRPUSDT", "ADAUSDT"}, "binance",
                               [](const std::string& s) {
                                   std::string n = s;
                                   // In BTCUSDT the search finds position 3, and replacing four
                                   // characters there gives BTC/USDT. A symbol without USDT keeps
                                   // its own text as its name.
                                   if (auto p = n.find("USDT"); p != std::string::npos) n.replace(p, 4, "/USDT");
                                   return n;
                               })},
        {"etf", construidos({"SPY", "QQQ", "IWM", "DIA", "GLD", "SLV", "TLT", "IEF", "HYG", "XLE", "XLF",
                             "XLK", "XLV", "XLI", "XLY", "XLP", "XLU", "EEM", "EFA", "VNQ", "USO", "SMH"},
                            "yahoo", mismo)},
        {"accion", construidos({"AAPL", "AMD",  "AMZN", "AVGO", "BAC",  "COIN", "CRM", "DIS",  "GOOGL", "INTC",
                                "JPM",  "META", "MSFT", "MU",   "NFLX", "NVDA", "PLTR", "SHOP", "TSLA", "UBER",
                                "XOM",  "KO",   "PG",   "JNJ",  "WMT",  "HD",   "CAT", "UNH",  "V",     "MA",
                                "COST", "PEP",  "ORCL", "ADBE", "CSCO", "NKE",  "GS"},
                               "yahoo", mismo)},
    };
    return c;
}

bool es_clase(std::string_view clase) {
    const auto& c = CATALOGO();
    return std::any_of(c.begin(), c.end(), [&](const Clase& k) { return k.first == clase; });
}

// Hand-written form of the SIMBOLO_OK pattern, so the two must change together. A single dot is
// legal, which lets ".." through here; both callers in this file refuse it separately.
bool simbolo_ok(std::string_view sim) {
    if (sim.empty() || sim.size() > 24) return false;
    return std::all_of(sim.begin(), sim.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' ||
               ch == '^' || ch == '=' || ch == '_' || ch == '-';
    });
}

void comprobar_mercado(const std::string& sim, const std::string& clase, std::string_view fuente,
                       std::string_view velas) {
    bool bien = simbolo_ok(sim) && sim.find("..") == std::string::npos && es_clase(clase);
    // With no source given, `velas` is ignored and only symbol and class count.
    if (bien && !fuente.empty()) {
        const auto* v = velas_de(fuente);
        bien = v && std::find(v->begin(), v->end(), velas) != v->end();
    }
    if (!bien) throw ErrorDescarga(ErrorDescarga::Tipo::valor, mensajes::mercado_no_valido(clase, sim));
}

std::optional<IdDescarga> leer_id(std::string_view i) {
    std::vector<std::string_view> p;
    std::size_t desde = 0;
    for (;;) {
        const auto dos_puntos = i.find(':', desde);
        // The parts are views into `i` and are copied into strings only at the end.
        // "duka:materia:XAUUSD:1h" has colons at 4, 12 and 19 and gives four parts; empty text
        // gives one empty part and fails the count below.
        p.push_back(i.substr(desde, dos_puntos == std::string_view::npos ? i.npos : dos_puntos - desde));
        if (dos_puntos == std::string_view::npos) break;
        desde = dos_puntos + 1;
    }
    if (p.size() != 4) return std::nullopt;
    const auto* velas = velas_de(p[0]);
    if (!velas || !es_clase(p[1])) return std::nullopt;
    if (std::find(velas->begin(), velas->end(), p[3]) == velas->end()) return std::nullopt;
    if (!simbolo_ok(p[2]) || p[2].find("..") != std::string_view::npos) return std::nullopt;
    return IdDescarga{std::string(p[0]), std::string(p[1]), std::string(p[2]), std::string(p[3])};
}

bool id_valido(std::string_view i) { return leer_id(i).has_value(); }

std::string texto_id(const IdDescarga& id) { return id.fuente + ":" + id.clase + ":" + id.sim + ":" + id.velas; }

std::filesystem::path archivo_velas(const IdDescarga& id) {
    // The class part of a Binance id has no effect on the path, so ids that differ only there
    // share one file.
    const std::string clase = id.fuente == "binance" ? "cripto" : id.clase;
    if (id.velas == "1h") return rutas::MERCADOS() / (clase + "_" + id.sim + ".csv");
    // Hourly and daily files share a folder, and "Y-" keeps them apart: accion_AAPL.csv is hourly,
    // accion_Y-AAPL.csv daily.
    if (id.velas == "1d") return rutas::MERCADOS() / (clase + "_Y-" + id.sim + ".csv");
    return rutas::MINUTOS() / (clase + "_" + id.sim + "_" + id.velas + ".csv");
}

}  // namespace descargar

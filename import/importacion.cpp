/*
 * Turns terminal export files into UTC candle files, working out for each broker server how far
 * its clock lies from UTC. One call runs in fixed stages: check paths, read headers, read rows,
 * settle clocks, convert and write, record origins, report. The stages share a list of files held
 * in memory, so the rows that serve to find a clock are the same ones later converted. Reading
 * comes first, so bad input among the accepted files stops the call before the disk changes.
 * Clocks are saved before any candle file, and origins after them, since only written files get
 * one.
 */
#include "import/importacion.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <set>

#include "common/archivos.hpp"
#include "import/csv.hpp"
#include "import/errores.hpp"
#include "import/escritura.hpp"
#include "import/exportados.hpp"
#include "import/fechas.hpp"
#include "import/instalaciones.hpp"
#include "import/mensajes.hpp"
#include "paths/rutas.hpp"
#include "tasks/tareas.hpp"

namespace pasavelas {

namespace {

namespace fs = std::filesystem;
namespace msj = mensajes;
using I64 = std::int64_t;

// Limits a clock finding must reach to be stored; a value equal to its limit passes. The first two
// apply to comparison with a reference market, the third to the opening-hour method.
constexpr double MIN_CORRELACION = 0.3, MIN_VENTAJA = 0.03, MIN_ACIERTO = 0.9;
constexpr std::size_t LARGO_SIMBOLO = 20;

// One export file, read once and kept for the whole call.
struct Archivo {
    fs::path ruta;
    Cabecera cab;
    // `tf` is the header's own text, such as "H1", while `barra` is the size `tf_de` derives from
    // it, such as "1d". The clock search tests the first, file naming and conversion the second.
    std::string simbolo, servidor, tf, barra;
    bool ref = false;
    // Times exactly as the file gives them, on the server's clock. `velas.t` starts as the same
    // list but is overwritten with UTC, so the clock finders and `a_utc` must read this one.
    std::vector<I64> t;
    std::vector<std::uint32_t> lineas;  // of each row, for the texts
    importar::VelasImportadas velas;
};

std::string valor(const Cabecera& c, std::string_view clave) {
    // A missing key and an empty value look alike to the caller. A header without "servidor"
    // therefore belongs to the server with the empty name, which the report labels specially.
    auto it = c.find(clave);
    return it == c.end() ? std::string() : it->second;
}

std::string letras(std::string_view s) {
    // Leaves only ASCII letters in upper case, so that broker decorations don't hide a market's
    // name: "eur/usd.m" becomes "EURUSDM", which still starts with "EURUSD". Bytes of 128 and
    // above are dropped before `isalpha` sees them.
    std::string r;
    for (unsigned char c : s)
        if (c < 128 && std::isalpha(c)) r += static_cast<char>(std::toupper(c));
    return r;
}

std::string minusculas(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string_view sin_blancos(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The rows of an export file: line 1 skipped, line 2 the column names.
void leer_filas(Archivo& a) {
    // The lines and fields below are views into this text, not copies, so it has to live until the
    // last row is parsed.
    const auto texto = comun::leer_texto(a.ruta);
    // Named as the user sees it in the list: the terminal's folder makes a path too long to read.
    const std::string ruta = a.ruta.filename().string();
    if (!texto) throw ErrorPasavelas(msj::filas_ilegibles(ruta, "no se puede abrir"));
    std::string_view resto = *texto;
    // Gives the next line without its ending, or nothing at the end of the text. CRLF, LF and CR
    // alone each count as one ending: in "a\r\nb" the ending is found at 1 and two characters are
    // skipped, leaving "b". A final line break yields no extra empty line.
    auto linea = [&]() -> std::optional<std::string_view> {
        if (resto.empty()) return std::nullopt;
        auto fin = resto.find_first_of("\r\n");
        std::string_view l = resto.substr(0, fin);
        if (fin == std::string_view::npos) resto = {};
        else resto = resto.substr(fin + (resto[fin] == '\r' && fin + 1 < resto.size() && resto[fin + 1] == '\n' ? 2 : 1));
        return l;
    };
    // Splits at every comma, with no treatment of quotes. Empty fields are kept, so "1,,3" gives
    // three fields and a trailing comma gives one more empty field; column positions depend on
    // that.
    auto partir = [](std::string_view l, std::vector<std::string_view>& campos) {
        campos.clear();
        for (;;) {
            const auto coma = l.find(',');
            campos.push_back(l.substr(0, coma));
            if (coma == std::string_view::npos) break;
            l.remove_prefix(coma + 1);
        }
    };
    linea();
    const auto nombres = linea();
    if (!nombres) throw ErrorPasavelas(msj::filas_ilegibles(ruta, "falta la línea de columnas"));
    std::vector<std::string_view> campos;
    partir(*nombres, campos);
    constexpr std::array<std::string_view, 6> COLUMNAS = {"time", "open", "high", "low", "close", "volume"};
    std::array<std::size_t, 6> pos;
    for (std::size_t k = 0; k < COLUMNAS.size(); ++k) {
        // The field count serves as the mark for "not found", since no real position can equal it.
        // It also makes the first of two columns with the same name win.
        pos[k] = campos.size();
        for (std::size_t i = 0; i < campos.size(); ++i)
            if (minusculas(sin_blancos(campos[i])) == COLUMNAS[k] && pos[k] == campos.size()) pos[k] = i;
        if (pos[k] == campos.size())
            throw ErrorPasavelas(msj::filas_ilegibles(ruta, "falta la columna «" + std::string(COLUMNAS[k]) + "»"));
    }
    // Shortest row that reaches all six columns: with positions 0, 1, 2, 3, 4 and 6 a row needs 7
    // fields. Longer rows are accepted and their extra fields ignored.
    const std::size_t necesarios = *std::max_element(pos.begin(), pos.end()) + 1;
    auto& v = a.velas;
    // The optional volume column must exist before its address is taken in the list below.
    v.volumen.emplace();
    std::array<importar::Columna*, 5> cols = {&v.open, &v.high, &v.low, &v.close, &*v.volumen};
    // Starts true and is and-ed with each cell, so a single fraction or empty cell marks the whole
    // column as not integer.
    for (auto* c : cols) c->entera = true;
    std::size_t numero = 2;
    while (auto l = linea()) {
        ++numero;
        if (sin_blancos(*l).empty()) continue;
        partir(*l, campos);
        if (campos.size() < necesarios)
            throw ErrorPasavelas(msj::filas_ilegibles(ruta, "la línea " + std::to_string(numero) + " tiene pocos campos"));
        const auto t = importar::leer_numero(campos[pos[0]]);
        if (!t.valido || !t.entera)
            throw ErrorPasavelas(msj::filas_ilegibles(ruta, "la hora de la línea " + std::to_string(numero) + " no es un número entero"));
        // An integer numeral is at most 2^53 here, so the cast is exact.
        if (!importar::tiempo_legible(static_cast<I64>(t.valor)))
            throw ErrorPasavelas(msj::filas_ilegibles(ruta, msj::hora_fuera_de_rango(numero, static_cast<I64>(t.valor))));
        v.t.push_back(static_cast<I64>(t.valor));
        a.lineas.push_back(static_cast<std::uint32_t>(numero));
        for (std::size_t k = 0; k < cols.size(); ++k) {
            const std::string_view celda = campos[pos[k + 1]];
            const auto n = importar::leer_numero(celda);
            // Only an empty cell may fail to parse; any other text that is not a number ends the
            // import instead of losing the row silently.
            if (!n.valido && !sin_blancos(celda).empty())
                throw ErrorPasavelas(msj::filas_ilegibles(
                    ruta, "«" + std::string(celda.substr(0, 40)) + "» en la línea " + std::to_string(numero) + " no es un número"));
            // An empty price fails the test of positive prices; an empty volume counts 0.
            cols[k]->valores.push_back(n.valido ? n.valor : k < 4 ? std::nan("") : 0.0);
            cols[k]->entera &= n.valido && n.entera;
        }
    }
    a.t = v.t;
}

std::string fecha(I64 t) {
    using namespace std::chrono;
    // Division truncates toward zero, so times before 1970 need a step down: t = -1 gives 0 with
    // remainder -1, corrected to day -1, which is 1969-12-31.
    I64 d = t / 86400;
    if (t % 86400 < 0) --d;
    const year_month_day ymd{sys_days(days(d))};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

// The cleaned symbol with the mark of this source, never equal to the plain one.
std::string con_sufijo(const std::string& limpio) {
    // Keeps the result within 20 characters. "EURUSD" becomes "EURUSD-MT5"; a symbol of 18
    // characters keeps them all and only "-M" of the mark fits; one of 20 or more is cut to 16 so
    // that the full mark fits.
    if (limpio.size() >= LARGO_SIMBOLO) return limpio.substr(0, LARGO_SIMBOLO - 4) + "-MT5";
    return (limpio + "-MT5").substr(0, LARGO_SIMBOLO);
}

// The object stored in a JSON file; {} when missing; ErrorPasavelas when damaged.
Json leer_objeto(const fs::path& p) {
    auto l = comun::leer_archivo_json(p);
    if (l.estado == comun::EstadoLectura::ausente) return Json::object();
    // Valid JSON of another kind, such as a list, is refused as well, because callers look up and
    // assign by key.
    if (l.estado == comun::EstadoLectura::danado || !l.valor.is_object())
        throw ErrorPasavelas(msj::json_danado(p.filename().string()));
    return std::move(l.valor);
}

bool automatico(const Json& r) {
    // An entry without "auto" counts as set by hand, so the clock search leaves it alone.
    auto a = r.find("auto");
    return a != r.end() && comun::verdad(*a);
}

bool es(const Json& r, std::string_view clave, std::string_view texto) {
    auto it = r.find(clave);
    return it != r.end() && it->is_string() && it->get_ref<const std::string&>() == texto;
}

std::mutex& cerrojo_importar() {
    static std::mutex m;
    return m;
}

}  // namespace

fs::path SERVIDORES() { return rutas::USUARIO() / "servidores_mt5.json"; }
fs::path FUENTES() { return rutas::USUARIO() / "fuentes_datos.json"; }

void anotar_fuentes(const Json& entradas) {
    if (!entradas.is_object() || entradas.empty()) return;
    const fs::path p = FUENTES();
    // The lock is held from the read to the write. The file is read again here, not passed in by
    // the caller, so that entries another process added in the meantime are kept.
    auto candado = tareas::candado(p);
    Json todas = leer_objeto(p);
    for (const auto& [stem, e] : entradas.items()) todas[stem] = e;
    _guardar(p, todas);
}

ResultadoImportacion importar(const std::vector<std::string>& rutas_csv, const Json& manual, const Detectores& det) {
    std::lock_guard lock(cerrojo_importar());
    ResultadoImportacion res;

    // 1. Files: only those the export script left, then the reference files beside the first.
    if (!rutas_csv.empty()) {
        std::set<std::string> listadas;
        for (const auto& e : exportados())
            if (e.is_object() && e.contains("ruta") && e["ruta"].is_string()) listadas.insert(e["ruta"].get<std::string>());
        // Paths are compared as exact text, so another spelling of a listed file is refused.
        for (const auto& r : rutas_csv)
            if (!listadas.count(r)) throw ErrorPasavelas(msj::ruta_no_listada(r));
    }
    std::vector<Archivo> archivos;
    for (const auto& r : rutas_csv) {
        archivos.emplace_back();
        archivos.back().ruta = r;
    }
    if (!rutas_csv.empty()) {
        // A reference file the caller named explicitly is not added a second time, and it stays an
        // ordinary file whose candles are imported.
        const std::set<std::string> dadas(rutas_csv.begin(), rutas_csv.end());
        std::vector<fs::path> refs;
        std::error_code ec;
        // Errors go into `ec` and end the loop quietly: an unreadable folder only means no extra
        // reference files.
        for (fs::directory_iterator it(fs::path(rutas_csv.front()).parent_path(), ec), fin; !ec && it != fin; it.increment(ec)) {
            const std::string nombre = it->path().filename().string();
            if (nombre.starts_with("_ref_") && nombre.ends_with(".csv") && it->is_regular_file(ec) &&
                !dadas.count(it->path().string()))
                refs.push_back(it->path());
        }
        // Directory order is unspecified; sorting makes the choice among equal reference
        // candidates repeatable.
        std::sort(refs.begin(), refs.end());
        for (auto& p : refs) {
            archivos.emplace_back();
            archivos.back().ruta = p;
            archivos.back().ref = true;
        }
    }

    // 2. Headers: files that are no export of ours are dropped; one without its symbol ends the call.
    std::vector<Archivo> quedan;
    for (auto& a : archivos) {
        auto c = cabecera(a.ruta);
        if (!c || c->empty()) continue;
        const std::string tf = valor(*c, "tf");
        const auto barra = tf_de(tf);
        if (!barra) continue;
        if (!c->count("simbolo")) throw ErrorPasavelas(msj::sin_simbolo(a.ruta.filename().string()));
        a.cab = std::move(*c);
        a.tf = tf;
        a.barra = std::string(*barra);
        a.simbolo = valor(a.cab, "simbolo");
        a.servidor = valor(a.cab, "servidor");
        quedan.push_back(std::move(a));
    }
    if (quedan.empty()) {
        res.mensaje = msj::SIN_ARCHIVOS;
        return res;
    }

    // 3. Rows, read once for the clocks and the candles.
    for (auto& a : quedan) leer_filas(a);

    // Both stored files are read before anything is written: a damaged one stops the import.
    Json servidores = leer_objeto(SERVIDORES());
    Json origenes = leer_objeto(FUENTES());

    // 4. Clocks: stored, set by hand, or found now.
    if (manual.is_object())
        for (const auto& [srv, e] : manual.items()) {
            Json r = e.is_object() ? e : Json::object();
            // Set whatever the caller sent, so the search below cannot replace a clock given by
            // hand. The new entry replaces the stored one whole.
            r["auto"] = false;
            servidores[srv] = std::move(r);
        }
    std::vector<std::string> nombres;
    for (const auto& a : quedan)
        if (std::find(nombres.begin(), nombres.end(), a.servidor) == nombres.end()) nombres.push_back(a.servidor);
    for (const auto& srv : nombres) {
        auto it = servidores.find(srv);
        // Clocks set by hand or found by reference are final. A missing one is searched for, and
        // an automatic one from the opening method is tried again, since a reference file may be
        // present this time.
        if (it != servidores.end() && (!it->is_object() || !automatico(*it) || es(*it, "metodo", "referencia"))) continue;
        // Reference markets in their order, file order within one.
        std::vector<std::pair<std::size_t, const Archivo*>> candidatos;
        for (const auto& a : quedan) {
            if (a.servidor != srv || a.tf != "H1") continue;
            const std::string l = letras(a.simbolo);
            for (std::size_t k = 0; k < REFERENCIAS.size(); ++k)
                if (l.starts_with(REFERENCIAS[k].first)) {
                    candidatos.emplace_back(k, &a);
                    break;
                }
        }
        std::stable_sort(candidatos.begin(), candidatos.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        bool hallado = false;
        for (const auto& [k, a] : candidatos) {
            std::optional<ResultadoReferencia> r;
            try {
                // Gets the server's own times, because their distance from UTC is what is being
                // looked for.
                r = det.referencia(a->t, a->velas.close.valores, std::string(REFERENCIAS[k].second));
            } catch (const std::exception&) {
                r.reset();  // a failed comparison is no result: the next file is tried
            }
            // Written as negated comparisons so that NaN is rejected too. A correlation of 0.45
            // with a lead of 0.02 fails on the second limit, and the next candidate is tried.
            if (!r || !(r->correlacion >= MIN_CORRELACION) || !(r->ventaja >= MIN_VENTAJA)) continue;
            Json reg = Json::object();
            reg["desfase"] = r->desfase;
            reg["regla"] = r->regla;
            reg["correlacion"] = r->correlacion;
            reg["auto"] = true;
            reg["metodo"] = "referencia";
            reg["referencia"] = a->simbolo;
            servidores[srv] = std::move(reg);
            hallado = true;
            break;
        }
        // The opening method runs only for a server with no entry at all; an earlier automatic
        // clock is kept when no reference file improves on it.
        if (hallado || servidores.contains(srv)) continue;
        for (const auto& a : quedan) {
            if (a.servidor != srv || a.tf != "H1") continue;
            const auto ancla = ancla_ny(a.simbolo, clase_de(a.cab));
            if (!ancla) continue;
            const auto r = det.apertura(a.t, *ancla);
            if (!r || !(r->acierto >= MIN_ACIERTO)) continue;
            Json reg = Json::object();
            reg["desfase"] = r->desfase;
            reg["regla"] = r->regla;
            reg["auto"] = true;
            reg["metodo"] = "apertura";
            reg["referencia"] = a.simbolo;
            servidores[srv] = std::move(reg);
            break;
        }
    }
    // Saved before the candles, so clocks found now survive a failure in a later file.
    _guardar(SERVIDORES(), servidores);

    // 5. Candle files; the origins of those written are stored in the closing step, also when a
    // later file fails.
    Json nuevas = Json::object();
    std::set<std::string> sin_reloj;
    std::size_t k = 0, n = 0;
    std::set<std::string> servidores_informe;
    try {
        for (auto& a : quedan) {
            if (a.ref) continue;
            ++n;
            servidores_informe.insert(a.servidor);
            const auto it = servidores.find(a.servidor);
            const Json* reloj = it != servidores.end() ? &*it : nullptr;
            // Daily bars can go on without a clock, using shift 0 and the rule "ninguno"; shorter
            // bars would land at wrong hours, so they are refused and reported.
            if (!reloj && a.barra != "1d") {
                sin_reloj.insert(a.servidor);
                res.detalle.push_back({{"simbolo", a.simbolo}, {"tf", a.barra}, {"ok", false}, {"texto", msj::SIN_HORA}});
                continue;
            }
            const int w = reloj ? static_cast<int>(comun::entero(comun::en(*reloj, "desfase"), "desfase")) : 0;
            const std::string regla = reloj ? comun::texto(comun::en(*reloj, "regla"), "regla") : "ninguno";
            a.velas.t = a_utc(a.t, w, regla, a.barra == "1d");
            // The clock's shift can carry a time near the edge past it.
            for (std::size_t i = 0; i < a.velas.t.size(); ++i)
                if (!importar::tiempo_legible(a.velas.t[i]))
                    throw ErrorPasavelas(msj::filas_ilegibles(
                        a.ruta.filename().string(), msj::hora_fuera_de_rango(a.lineas[i], a.velas.t[i])));

            // Positive prices only; of one second the first row; ascending.
            const auto& v = a.velas;
            // Row indexes rather than rows: the columns stay in place and only this list is
            // filtered and ordered. Missing prices are NaN, which fails `> 0`.
            std::vector<std::uint32_t> filas;
            for (std::uint32_t i = 0; i < v.t.size(); ++i)
                if (v.open.valores[i] > 0 && v.high.valores[i] > 0 && v.low.valores[i] > 0 && v.close.valores[i] > 0)
                    filas.push_back(i);
            // Stability is what makes the first row in the file win. With times 100, 50, 100 the
            // order becomes rows 1, 0, 2, and `unique`, which only sees neighbours, then drops row
            // 2.
            std::stable_sort(filas.begin(), filas.end(), [&](auto x, auto y) { return v.t[x] < v.t[y]; });
            filas.erase(std::unique(filas.begin(), filas.end(), [&](auto x, auto y) { return v.t[x] == v.t[y]; }),
                        filas.end());
            if (filas.empty()) {
                // Never an empty file over a good one.
                res.detalle.push_back(
                    {{"simbolo", a.simbolo}, {"tf", a.barra}, {"ok", false}, {"texto", msj::SIN_VELAS_VALIDAS}});
                continue;
            }

            const std::string clase = clase_de(a.cab);
            std::string limpio = importar::simbolo_limpio(a.simbolo);
            const bool minutos = a.barra == "1m" || a.barra == "5m";
            const fs::path carpeta = minutos ? rutas::MINUTOS() : rutas::MERCADOS();
            // Builds the file name without extension. For class C and symbol S, daily bars give
            // "C_Y-S", five-minute bars "C_S_5m", and sizes other than 1m, 5m and 1d "C_S".
            auto raiz = [&](const std::string& s) {
                return a.barra == "1d" ? clase + "_Y-" + s : minutos ? clase + "_" + s + "_" + a.barra : clase + "_" + s;
            };
            std::string stem = raiz(limpio);
            std::error_code ec;
            if (fs::exists(carpeta / (stem + ".csv"), ec)) {
                const auto o = origenes.find(stem);
                // A file recorded for this same server is overwritten as an update. One from
                // another server, or with no recorded origin, is left alone and the symbol gets
                // the suffix.
                const bool propio = o != origenes.end() && o->is_object() && es(*o, "servidor", a.servidor);
                if (!propio) {
                    limpio = con_sufijo(limpio);
                    stem = raiz(limpio);
                }
            }
            fs::create_directories(carpeta, ec);
            importar::escribir_velas(carpeta / (stem + ".csv"), v, importar::fin_de_linea_local(), filas);
            Json entrada = {{"fuente", "mt5"}, {"servidor", a.servidor}, {"simbolo_bróker", a.simbolo}};
            // Also updated in memory, so a later file of this call from another server sees who
            // owns the name. `nuevas` holds just the entries to store, added only once the write
            // has succeeded.
            origenes[stem] = entrada;
            nuevas[stem] = std::move(entrada);
            ++k;
            res.detalle.push_back({{"simbolo", limpio},
                                   {"tf", a.barra},
                                   {"clase", clase},
                                   {"ok", true},
                                   {"velas", filas.size()},
                                   {"desde", fecha(v.t[filas.front()])},
                                   {"hasta", fecha(v.t[filas.back()])}});
        }
    } catch (...) {
        // Without this, files already written would have no recorded origin, and the next import
        // would take them for someone else's and write suffixed copies beside them.
        anotar_fuentes(nuevas);
        throw;
    }
    // 6. Origins.
    anotar_fuentes(nuevas);

    // 7. Report.
    std::string m = std::to_string(k) + " de " + std::to_string(n) + std::string(msj::IMPORTADOS);
    bool primero = true;
    for (const auto& srv : servidores_informe) {
        const auto it = servidores.find(srv);
        m += primero ? "" : " · ";
        m += srv.empty() ? std::string(msj::SERVIDOR_SIN_NOMBRE) : srv;
        // Daily files can be imported for a server with no clock, so a null entry may reach
        // `describir` here.
        m += ": " + describir(it != servidores.end() ? *it : Json());
        primero = false;
    }
    if (!sin_reloj.empty()) {
        m += msj::NO_SE_PUDO;
        primero = true;
        for (const auto& srv : sin_reloj) m += (primero ? "" : ", ") + srv, primero = false;
        m += msj::EXPORTA_PAR;
    }
    // A partial import counts as success, with the refusals listed in `detalle`. When only
    // reference files remain the text says 0 of 0 and this stays false.
    res.ok = k > 0;
    res.mensaje = std::move(m);
    return res;
}

}  // namespace pasavelas

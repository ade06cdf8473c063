// Each strategy's daily result series and the cache of its per-day sums of log returns.
#include <chrono>
#include <cmath>
#include <map>

#include "common/fallos.hpp"
#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/lab/labgen.hpp"
#include "paths/rutas.hpp"
#include "portfolio/cargador.hpp"
#include "portfolio/cartera.hpp"
#include "portfolio/textos.hpp"

namespace cartera {

namespace {

using namespace std::chrono;

constexpr std::int64_t NS_DIA = 86'400'000'000'000;
constexpr double PEOR = -0.99;

// `dia` counts days from 1970-01-01, as do the other day numbers here.
bool laborable(std::int32_t dia) {
    const unsigned w = weekday(sys_days(days(dia))).c_encoding();  // 0 Sunday .. 6 Saturday
    return w != 0 && w != 6;
}

// The returned reference points into `entrada`, which must outlive it. A value that is not an
// object raises the same error as a missing field.
const Json& campo(const Json& entrada, const std::string& clave, const char* nombre) {
    if (!entrada.is_object() || !entrada.contains(nombre))
        throw ErrorCartera(comun::formato(textos::ENTRADA_INCOMPLETA, clave.c_str(), nombre));
    return entrada[nombre];
}

// Business days from `desde` to `hasta` plus the days with closing trades, by date.
Serie rejilla(const Json& entrada, const std::string& clave) {
    const std::int32_t desde = dia_de_fecha(comun::texto(campo(entrada, clave, "desde"), "desde"));
    const std::int32_t hasta = dia_de_fecha(comun::texto(campo(entrada, clave, "hasta"), "hasta"));
    std::map<std::int32_t, double> operados;
    // The stored value is a sum of logarithms, and `expm1` turns it back into the day's compound
    // return: ln(1.01) + ln(1.02) becomes 0.0302.
    for (const auto& [fecha, s] : campo(entrada, clave, "dias").items())
        operados[dia_de_fecha(fecha)] += std::expm1(comun::numero(s, "dias"));
    Serie r;
    auto it = operados.begin();
    auto anadir = [&r](std::int32_t d, double v) {
        r.dias.push_back(d);
        r.v.push_back(v);
    };
    for (std::int32_t d = desde; d <= hasta; ++d) {
        // Trading days earlier than `desde` come out before the first grid day, which keeps the
        // dates ascending.
        for (; it != operados.end() && it->first < d; ++it) anadir(it->first, it->second);
        if (it != operados.end() && it->first == d) {
            anadir(d, it->second);
            ++it;
        } else if (laborable(d)) {
            // A business day without trades counts as a zero return, while a weekend day appears
            // only if a trade closed on it.
            anadir(d, 0.0);
        }
    }
    for (; it != operados.end(); ++it) anadir(it->first, it->second);
    return r;
}

// The per-day sums of ln(1 + v) of the trades, v floored at -99 %.
Json dias_de(const std::vector<motor::Operacion>& ops) {
    std::map<std::int32_t, double> suma;
    for (const auto& o : ops) {
        // The floor keeps the logarithm finite, since `log1p(-1)` is minus infinity.
        const double v = o.neto < PEOR ? PEOR : o.neto;
        // A trade's whole result belongs to the day it closes, and several closings on one day add
        // up in log terms.
        suma[dia_de_ns(o.salida)] += std::log1p(v);
    }
    Json dias = Json::object();
    for (const auto& [d, s] : suma) dias[fecha_iso(d)] = s;
    return dias;
}

}  // namespace

std::filesystem::path CARPETA() { return rutas::CARTERAS(); }
std::filesystem::path CACHE() { return CARPETA() / "series_cache.json"; }

std::int32_t dia_de_ns(std::int64_t ns) {
    std::int64_t d = ns / NS_DIA;
    // Integer division truncates toward zero, so times before 1970 need one day less: -1 ns gives
    // 0 and is corrected to -1, 1969-12-31.
    if (ns % NS_DIA < 0) --d;
    return static_cast<std::int32_t>(d);
}

std::string fecha_iso(std::int32_t dia) {
    const year_month_day f{sys_days(days(dia))};
    return comun::formato("%04d-%02u-%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                          static_cast<unsigned>(f.day()));
}

std::int32_t dia_de_fecha(const std::string& fecha) {
    int a = 0;
    unsigned m = 0, d = 0;
    char resto = 0;
    // The trailing `%c` would match leftover text and raise the count to 4, so exactly 3 means
    // that the whole string was read. The length check also rejects unpadded dates such as
    // 2020-1-6.
    if (fecha.size() != 10 || std::sscanf(fecha.c_str(), "%4d-%2u-%2u%c", &a, &m, &d, &resto) != 3)
        throw ErrorCartera(comun::formato(textos::FECHA_MALA, fecha.c_str()));
    const year_month_day f{year(a), month(m), day(d)};
    // Rejects well-formed dates that do not exist, such as 2021-02-30.
    if (!f.ok()) throw ErrorCartera(comun::formato(textos::FECHA_MALA, fecha.c_str()));
    return static_cast<std::int32_t>(sys_days(f).time_since_epoch().count());
}

CacheSeries::CacheSeries(std::filesystem::path ruta) : ruta_(std::move(ruta)) {}

// The file is read again only when its fingerprint differs from the one last seen. Entries in
// `nuevas_` are not saved yet, so they have to be laid over each fresh read or they would be lost.
void CacheSeries::refrescar() {
    const auto h = comun::huella(ruta_);
    if (leida_ && h == huella_) return;
    datos_ = generador::leer(ruta_, Json::object());
    if (!datos_.is_object()) datos_ = Json::object();
    huella_ = h;
    leida_ = true;
    // Another process rewrote the file: lay this build's new entries over its content.
    for (const auto& [ident, clave, entrada] : nuevas_) {
        // The "|" in the prefix keeps one id from matching a longer id that begins with it.
        for (auto it = datos_.begin(); it != datos_.end();)
            it = it.key().starts_with(ident + "|") ? datos_.erase(it) : std::next(it);
        datos_[clave] = entrada;
    }
}

// The cache key joins the id, the strategy's own key and both time limits, so a change in any of
// them causes a new run. Cached and fresh entries then go through the same `rejilla` call.
std::pair<Serie, std::string> CacheSeries::serie(const std::string& ident) {
    refrescar();
    const Cargada s = cargar(ident);
    const std::string clave = ident + "|" + generador::clave(s.x) + "|" + comun::texto_entero(s.t.ta) + "|" +
                              comun::texto_entero(s.t.tr);
    if (!datos_.contains(clave)) {
        const auto ops = s.lab->correr(generador::dic(s.cfg, s.x), s.mb, s.t.ta, s.t.tr);
        ++corridas_;
        Json entrada = Json::object();
        entrada["desde"] = generador::fecha_utc(s.t.ta);
        entrada["hasta"] = generador::fecha_utc(s.t.tr);
        entrada["dias"] = dias_de(ops);
        entrada["corte"] = generador::fecha_utc(s.t.corte);
        // Entries of this strategy under older keys are dropped, leaving one per id.
        for (auto it = datos_.begin(); it != datos_.end();)
            it = it.key().starts_with(ident + "|") ? datos_.erase(it) : std::next(it);
        // Copied here before `entrada` is moved into `nuevas_` below.
        datos_[clave] = entrada;
        std::erase_if(nuevas_, [&ident](const auto& n) { return std::get<0>(n) == ident; });
        nuevas_.emplace_back(ident, clave, std::move(entrada));
    }
    const Json& entrada = datos_[clave];
    return {rejilla(entrada, clave), comun::texto(campo(entrada, clave, "corte"), "corte")};
}

void CacheSeries::guardar() {
    if (nuevas_.empty()) return;
    std::filesystem::create_directories(ruta_.parent_path());
    generador::escribir(ruta_, datos_);
    // Cleared only after the write returns, so a throwing write leaves the entries pending for
    // another attempt.
    nuevas_.clear();
    // Taking the fingerprint of our own write spares the next `refrescar` a reread.
    huella_ = comun::huella(ruta_);
}

std::pair<Serie, std::string> serie(const std::string& ident) {
    CacheSeries cache;
    auto r = cache.serie(ident);
    cache.guardar();
    return r;
}

}  // namespace cartera

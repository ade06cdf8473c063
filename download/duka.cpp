/*
 * Brings hourly and minute candle files up to date from the Dukascopy feed. duka_horas and
 * duka_minutos read the existing file, work out which chunks it lacks and pass them to duka_lote.
 * There worker threads only fetch; decoding, merging and saving stay on the calling thread, so the
 * rows and the decoder need no lock. The candle file and its sidecar of empty chunks are also the
 * state from which the next run resumes, so both are written even when a run stops on an error.
 */
#include "download/duka.hpp"

#include <lzma.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <optional>

#include "common/numeros.hpp"
#include "download/catalogo.hpp"
#include "download/mensajes.hpp"
#include "common/obreros.hpp"
#include "download/red.hpp"
#include "paths/rutas.hpp"

namespace descargar {

namespace fs = std::filesystem;
namespace ch = std::chrono;
using Tipo = ErrorDescarga::Tipo;

namespace {

constexpr std::uint64_t MEMORIA_LZMA = 64ull << 20;  // refuses a header that asks for a huge dictionary
constexpr std::int64_t DIA = 86400;
// An empty answer for a chunk younger than this may be a chunk not published yet.
constexpr double EDAD_VACIO = 7 * DIA;
// Workers for each pass, indexed by `ronda` in duka_lote, whose limit of 3 must match the number
// of entries.
constexpr int HILOS_RONDA[] = {HILOS_DUKA, 2, 1};

std::int64_t segundos(ch::sys_days d) { return d.time_since_epoch().count() * DIA; }

std::string dos(unsigned n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02u", n);
    return b;
}

// Month and day keys are compared with those stored in the sidecar; under another format the
// stored ones would stop matching and their chunks would be asked again.
std::string clave_mes(Mes m) { return std::to_string(m.ano) + "-" + dos(static_cast<unsigned>(m.mes)); }

std::string clave_dia(ch::year_month_day d) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return b;
}

// Takes months 1 to 12 only, which is why callers turn December into January of the next year
// themselves.
ch::sys_days primero(Mes m) {
    return ch::sys_days{ch::year{m.ano} / ch::month{static_cast<unsigned>(m.mes)} / 1};
}

// Each byte is widened to 32 unsigned bits before its shift, since a promoted int could overflow
// into its sign at 24. Bytes 00 00 0E 10 give 3600.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Volume text: round(v, 2) in its shortest round-trip form. Below 1e13 the two-decimal text
// with its trailing zeros cut is that form (15 significant digits round-trip); above, the
// general rule.
char* volumen(char* p, char* fin, double v) {
    if (v < 1e13) {
        // The trimming stops at the digit after the point, so one decimal stays: 1.50 becomes 1.5
        // and 2.00 becomes 2.0. No terminating null is written; the returned pointer marks the
        // end.
        char* e = std::to_chars(p, fin, v, std::chars_format::fixed, 2).ptr;
        while (e[-1] == '0' && e[-2] != '.') --e;
        return e;
    }
    const std::string t = comun::repr(comun::redondear(v, 2));
    return std::copy(t.begin(), t.end(), p);
}

// What a worker hands back. A missing `cuerpo` means the fetch failed and is asked again; an empty
// one means the feed answered with no data and counts as done, so the two must stay distinct.
struct Traida {
    const Trozo* trozo;
    std::optional<std::string> cuerpo;
    double segundos;
    std::string motivo;  // a body too large: asking again is no cure, and the user is told
};

// One chunk on a worker thread: the body, or nothing when the fetch failed (a body cut
// short or too large counts as failed: the next pass asks again).
Traida uno(const Trozo& tr, Enlace& enlace) {
    const double t0 = reloj().monotono();
    Traida r{&tr, std::nullopt, 0, {}};
    try {
        r.cuerpo = bajar(tr.url, 3, 3, 40, TOPE_CUERPO, &enlace);
    } catch (const ErrorDescarga& e) {
        // Only these two kinds become a failed chunk. Any other error is thrown on instead of
        // being counted as missing data.
        if (e.tipo() != Tipo::cortada && e.tipo() != Tipo::demasiado_grande) throw;
        if (e.tipo() == Tipo::demasiado_grande) r.motivo = e.what();
    }
    r.segundos = reloj().monotono() - t0;
    return r;
}

}  // namespace

// ---- addresses

std::string url_horas(const std::string& base, const std::string& sim, Mes mes) {
    // January 2016 of EURUSD becomes EURUSD/2016/00/BID_candles_hour_1.bi5 after the base.
    return base + sim + "/" + std::to_string(mes.ano) + "/" + dos(static_cast<unsigned>(mes.mes - 1)) +
           "/BID_candles_hour_1.bi5";
}

// Only the month is zero-based; the day is not, so 4 January 2016 is 2016/00/04.
std::string url_minutos(const std::string& base, const std::string& sim, ch::year_month_day dia) {
    return base + sim + "/" + std::to_string(static_cast<int>(dia.year())) + "/" +
           dos(static_cast<unsigned>(dia.month()) - 1) + "/" + dos(static_cast<unsigned>(dia.day())) +
           "/BID_candles_min_1.bi5";
}

// ---- decoding

struct Descompresor::Estado {
    // liblzma requires this initial value before the first decoder call, and lzma_end frees what
    // the stream holds.
    lzma_stream s = LZMA_STREAM_INIT;
    ~Estado() { lzma_end(&s); }
};

Descompresor::Descompresor() : e_(std::make_unique<Estado>()) {}
// Defined here because unique_ptr can delete Estado only where that type is complete.
Descompresor::~Descompresor() = default;

bool Descompresor::operator()(std::string_view cuerpo, std::string& datos) {
    lzma_stream& s = e_->s;
    // The same stream again: liblzma keeps the dictionary when the next chunk asks for the same.
    excedido_ = false;
    if (lzma_auto_decoder(&s, MEMORIA_LZMA, 0) != LZMA_OK) return false;
    // The spare byte tells a chunk of exactly TOPE_TROZO bytes, which fits, from a larger one,
    // which fills the buffer and is refused.
    datos.resize(TOPE_TROZO + 1);
    s.next_in = reinterpret_cast<const std::uint8_t*>(cuerpo.data());
    s.avail_in = cuerpo.size();
    s.next_out = reinterpret_cast<std::uint8_t*>(datos.data());
    s.avail_out = datos.size();
    lzma_ret r = LZMA_OK;
    while (r == LZMA_OK && s.avail_out > 0) r = lzma_code(&s, LZMA_FINISH);
    const auto hechos = static_cast<std::size_t>(datos.size() - s.avail_out);
    // The loop also ends on an error or a full buffer, so only LZMA_STREAM_END proves the chunk
    // whole. A body cut short never reaches it.
    if (r != LZMA_STREAM_END || hechos > TOPE_TROZO) {
        excedido_ = hechos > TOPE_TROZO;
        datos.clear();
        return false;
    }
    datos.resize(hechos);
    return true;
}

std::size_t anadir_velas(std::string_view datos, std::int64_t inicio, Filas& filas) {
    std::size_t n = 0;
    // Time, four prices and five commas take at most 20 + 44 + 5 = 69 characters, which leaves 91
    // for the volume.
    char linea[160];
    char* const fin = linea + sizeof linea;
    const auto* p = reinterpret_cast<const unsigned char*>(datos.data());
    for (std::size_t k = 0; k + 24 <= datos.size(); k += 24, p += 24) {
        const double v = std::bit_cast<float>(be32(p + 20));
        if (!(v > 0)) continue;  // zero, negative or not a number
        // The record holds seconds from the chunk's start: 3600 in the January 2016 chunk, which
        // starts at 1451606400, gives 1451610000.
        const std::int64_t t = inicio + static_cast<std::int32_t>(be32(p));
        const auto precio = [&](int desde) { return static_cast<std::int32_t>(be32(p + desde)); };
        char* e = std::to_chars(linea, fin, t).ptr;
        // Record order is open, close, low, high; the file's is open, high, low, close.
        for (int desde : {4, 16, 12, 8}) {
            *e++ = ',';
            e = std::to_chars(e, fin, precio(desde)).ptr;
        }
        *e++ = ',';
        e = volumen(e, fin, v);
        filas.poner(t, std::string_view(linea, static_cast<std::size_t>(e - linea)));
        ++n;
    }
    return n;
}

// ---- passes

void Lentitud::anotar(double segundos) {
    // A ring of 12 slots: the thirteenth duration overwrites the first.
    ultimas_[n_ % 12] = segundos;
    ++n_;
}

bool Lentitud::lento() const {
    // Until 12 durations are in, the mean covers only those noted: 5, 6 and 10 s average 7, which
    // is slow. A mean of exactly 6 is not.
    const std::size_t k = std::min<std::size_t>(n_, 12);
    if (k == 0) return false;
    double suma = 0;
    for (std::size_t i = 0; i < k; ++i) suma += ultimas_[i];
    return suma / static_cast<double>(k) > 6;
}

int duka_lote(const fs::path& ruta, Filas& filas, const std::vector<Trozo>& trozos, const Aviso& aviso,
              const std::string& texto, std::string* motivo) {
    std::set<std::string> vacio = vacios(ruta);
    const std::size_t total = trozos.size();
    std::size_t hechos = 0;
    Lentitud lentos;
    // These pointers lead into `trozos`, which must stay unchanged during the call; they also
    // serve as keys in `motivos`.
    std::vector<const Trozo*> pendientes;
    for (const auto& t : trozos) pendientes.push_back(&t);
    const double ahora = reloj().ahora();
    Descompresor descomprimir;
    std::string datos;
    // Declared outside the passes so that it outlives each `cosecha`, whose tasks hold a reference
    // to it.
    Enlace enlace(mensajes::DUKASCOPY);
    std::map<const Trozo*, std::string> motivos;  // why each failed chunk could not be taken, if it was answered

    std::exception_ptr fallo;
    try {
        for (int ronda = 0; ronda < 3 && !pendientes.empty(); ++ronda) {
            std::vector<const Trozo*> fallidos;
            comun::Cosecha<Traida> cosecha(HILOS_RONDA[ronda]);
            for (const Trozo* t : pendientes) cosecha.enviar([t, &enlace] { return uno(*t, enlace); });
            while (cosecha.pendientes() > 0) {
                Traida r = cosecha.siguiente();
                // Noted before the outcome is looked at, so failed fetches count towards slowness
                // too.
                lentos.anotar(r.segundos);
                const Trozo& t = *r.trozo;
                // An empty body skips the decoder because it is a valid answer. For any other body
                // this test also fills `datos`, which the merge below relies on.
                if (!r.cuerpo || (!r.cuerpo->empty() && !descomprimir(*r.cuerpo, datos))) {
                    // The body is tested first because without one the decoder has not run, and
                    // excedido() would still speak of an earlier chunk.
                    if (r.cuerpo && descomprimir.excedido()) r.motivo = mensajes::trozo_excesivo(t.clave, TOPE_TROZO);
                    // Overwritten on each failure, even with empty text, so only the reason of the
                    // last attempt survives.
                    motivos[&t] = std::move(r.motivo);
                    fallidos.push_back(&t);
                    continue;
                }
                ++hechos;
                if (r.cuerpo->empty()) {
                    // January 2016 ends at 1454284800, so its empty answer is recorded from
                    // 1454889600 on, seven days later. A younger one still counts as done in this
                    // run but is asked again in the next.
                    if (static_cast<double>(t.fin) + EDAD_VACIO <= ahora) vacio.insert(t.clave);
                } else {
                    anadir_velas(datos, t.inicio, filas);
                }
                aviso(mensajes::progreso(texto, hechos, total, lentos.lento(), ronda, pendientes.size()));
                // Limits what a killed process loses to the chunks merged since the last multiple
                // of 12.
                if (hechos % 12 == 0 && !filas.empty()) guardar(ruta, filas);
            }
            pendientes = std::move(fallidos);
        }
    } catch (...) {
        // Held back so that the writes below run first.
        fallo = std::current_exception();
    }
    // What was downloaded and what the feed lacks stay on disk whatever stopped the passes.
    try {
        if (!filas.empty()) guardar(ruta, filas);
    } catch (...) {
        // The first error wins: a failed save does not hide what stopped the passes.
        if (!fallo) fallo = std::current_exception();
    }
    try {
        escribir_vacios(ruta, vacio);
    } catch (const std::exception&) {
        // The sidecar only saves requests: without it the empty chunks are asked again.
    }
    if (fallo) std::rethrow_exception(fallo);
    if (motivo) {
        motivo->clear();
        // Takes the first reason in pending order, though several chunks may have one.
        for (const Trozo* t : pendientes)
            if (!motivos[t].empty()) {
                *motivo = motivos[t];
                break;
            }
    }
    return static_cast<int>(pendientes.size());
}

// ---- series

std::vector<Trozo> trozos_horas(const std::string& sim, const Filas& filas, const std::set<std::string>& vacio,
                                ch::year_month_day hoy) {
    // Months present, in order: one calendar conversion per month, not per candle.
    std::vector<Mes> hay;
    // The lowest value lets the first candle in. After that `hasta` is the start of the next
    // month, and candles before it are skipped, which relies on recorrer going in ascending time.
    std::int64_t hasta = std::numeric_limits<std::int64_t>::min();
    filas.recorrer([&](std::int64_t t, std::string_view) {
        if (t < hasta) return;
        const auto dia = ch::floor<ch::days>(ch::sys_seconds{ch::seconds{t}});
        const ch::year_month_day f{dia};
        const Mes m{static_cast<int>(f.year()), static_cast<int>(static_cast<unsigned>(f.month()))};
        hay.push_back(m);
        hasta = segundos(primero(m.mes == 12 ? Mes{m.ano + 1, 1} : Mes{m.ano, m.mes + 1}));
    });
    const Mes actual{static_cast<int>(hoy.year()), static_cast<int>(static_cast<unsigned>(hoy.month()))};
    const std::string base = url_dukascopy();
    std::vector<Trozo> r;
    for (const Mes m : meses({2016, 1}, actual)) {
        const std::string clave = clave_mes(m);
        // The latest month on file may be only partly filled, so it does not count as present.
        // back() is reached only after a match, hence never on an empty list.
        const bool presente = std::binary_search(hay.begin(), hay.end(), m) && m != hay.back();
        // The current month is asked for whatever the file or sidecar says, as it is still
        // growing.
        if (m != actual && (presente || vacio.count(clave))) continue;
        const Mes siguiente = m.mes == 12 ? Mes{m.ano + 1, 1} : Mes{m.ano, m.mes + 1};
        r.push_back({clave, url_horas(base, sim, m), segundos(primero(m)), segundos(primero(siguiente))});
    }
    return r;
}

std::vector<Trozo> trozos_minutos(const std::string& sim, const std::string& clase, double anos, const Filas& filas,
                                  const std::set<std::string>& vacio, ch::year_month_day hoy) {
    // clamp would let NaN through, and converting it to an integer further down is undefined.
    if (std::isnan(anos)) throw ErrorDescarga(Tipo::valor, mensajes::anos_no_validos(anos));
    std::vector<std::int64_t> hay;  // UTC days present, in order
    filas.recorrer([&](std::int64_t t, std::string_view) {
        // Division in C++ cuts towards zero, so negative times are rounded down by hand: -1
        // belongs to day -1, not to day 0.
        const std::int64_t d = t >= 0 ? t / DIA : -((-t + DIA - 1) / DIA);
        if (hay.empty() || hay.back() != d) hay.push_back(d);
    });
    const ch::sys_days fin{hoy};
    // A huge number of years asks from 1970 on, not for millions of days.
    const double n =
        std::clamp(std::trunc(365 * anos), 0.0, static_cast<double>(std::max<std::int64_t>(0, fin.time_since_epoch().count())));
    const std::string base = url_dukascopy();
    std::vector<Trozo> r;
    // For 0.5 years, 182.5 is cut to 182 and the loop starts that many days before today. Today
    // itself is left out.
    for (ch::sys_days d = fin - ch::days{static_cast<std::int64_t>(n)}; d < fin; d += ch::days{1}) {
        const ch::weekday w{d};
        if (clase != "cripto" && (w == ch::Saturday || w == ch::Sunday)) continue;
        const std::int64_t k = d.time_since_epoch().count();
        if (std::binary_search(hay.begin(), hay.end(), k) && k != hay.back()) continue;
        const ch::year_month_day f{d};
        std::string clave = clave_dia(f);
        // Unlike the months, no day is exempt from the sidecar here, since the range holds only
        // finished days.
        if (vacio.count(clave)) continue;
        r.push_back({std::move(clave), url_minutos(base, sim, f), segundos(d), segundos(d + ch::days{1})});
    }
    return r;
}

Resultado duka_horas(const std::string& sim, const std::string& clase, const Aviso& aviso) {
    // Must come before the path is built from these two texts. No source is passed, so only symbol
    // and class are checked.
    comprobar_mercado(sim, clase);
    // Has to stay equal to what archivo_velas gives for a "duka" id at 1h; otherwise the rest of
    // the program would look for another file.
    const fs::path ruta = rutas::MERCADOS() / (clase + "_" + sim + ".csv");
    Filas filas = leer(ruta);
    const auto trozos = trozos_horas(sim, filas, vacios(ruta), reloj().hoy());
    std::string motivo;
    const int faltan = duka_lote(ruta, filas, trozos, aviso, sim + mensajes::ETIQUETA_HORAS, &motivo);
    // Also the result when no chunk had to be asked for.
    if (faltan == 0) return true;
    return motivo.empty() ? mensajes::faltan_meses(faltan) : mensajes::faltan_meses(faltan, motivo);
}

Resultado duka_minutos(const std::string& sim, const std::string& clase, double anos, const Aviso& aviso) {
    comprobar_mercado(sim, clase);
    // The same tie to archivo_velas holds here, for 1m in the minutes folder.
    const fs::path ruta = rutas::MINUTOS() / (clase + "_" + sim + "_1m.csv");
    Filas filas = leer(ruta);
    const auto trozos = trozos_minutos(sim, clase, anos, filas, vacios(ruta), reloj().hoy());
    std::string motivo;
    const int faltan = duka_lote(ruta, filas, trozos, aviso, sim + mensajes::ETIQUETA_MINUTOS, &motivo);
    if (faltan == 0) return true;
    return motivo.empty() ? mensajes::faltan_dias(faltan) : mensajes::faltan_dias(faltan, motivo);
}

}  // namespace descargar

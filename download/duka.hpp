#pragma once
// The Dukascopy feed: candle chunks (a month of hourly or a day of minute candles, LZMA
// compressed 24-byte records) fetched in three passes of parallel workers, and the hourly and
// minute series that resume what their candle files hold.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "download/filas.hpp"
#include "download/modulo.hpp"

namespace descargar {

// One chunk request.
struct Trozo {
    std::string clave;    // "2016-01" (a month of hours) or "2016-01-04" (a day of minutes)
    std::string url;
    std::int64_t inicio;  // 00:00:00 UTC of its first day, Unix seconds: the records' time base
    std::int64_t fin;     // 00:00:00 UTC after its last day
};

// Chunk addresses under the feed's base (ending in "/"): months are zero-based (00 = January).
std::string url_horas(const std::string& base, const std::string& sim, Mes mes);
std::string url_minutos(const std::string& base, const std::string& sim, std::chrono::year_month_day dia);

// Decompresses a chunk (legacy LZMA or XZ container, told by its header) into `datos`, at most
// TOPE_TROZO bytes with bounded decoder memory. False when the body is not LZMA, is broken or
// decodes to more. Keeps its decoder between chunks; one thread.
inline constexpr std::size_t TOPE_TROZO = 1 << 20;  // a month of hours is 17,856 bytes
class Descompresor {
public:
    Descompresor();
    ~Descompresor();
    bool operator()(std::string_view cuerpo, std::string& datos);
    // Whether the last call failed because the chunk decodes to more than TOPE_TROZO.
    bool excedido() const { return excedido_; }

private:
    bool excedido_ = false;
    struct Estado;
    std::unique_ptr<Estado> e_;
};

// Sets the row of every record with a volume above zero: time `inicio` + t, then open, high,
// low, close in the feed's integer points, volume rounded to two decimals. A trailing
// incomplete record is ignored. Returns the rows set.
std::size_t anadir_velas(std::string_view datos, std::int64_t inicio, Filas& filas);

// Durations of the last 12 fetches; the feed is slow when their mean passes 6 s.
class Lentitud {
public:
    void anotar(double segundos);
    bool lento() const;

private:
    double ultimas_[12] = {};
    std::size_t n_ = 0;
};

// Fetches the chunks (4 workers, then the failures with 2, then with 1), merges their rows
// into `filas`, calls `aviso` for every chunk dealt with, saves the candle file every 12th
// chunk and at the end, and adds to the sidecar the chunks the feed answered empty once they
// are a week old (younger ones may just be unpublished). A body that does not decode, comes
// cut short or passes a size cap is a failed fetch. Returns the chunks still missing after the
// last pass; `motivo` (when given) gets why one of them could not be taken when the feed did
// answer it (a body or a decoded chunk over its cap), else stays empty. ErrorDescarga
// `sin_conexion` when the feed cannot be reached at all (Enlace in red.hpp).
int duka_lote(const std::filesystem::path& ruta, Filas& filas, const std::vector<Trozo>& trozos, const Aviso& aviso,
              const std::string& texto, std::string* motivo = nullptr);

// The chunk requests of a series: months from January 2016 to the current month of `hoy`;
// days from `hoy` minus int(365 × anos) days to yesterday, weekdays only unless the class is
// "cripto" (never before 1970; ErrorDescarga for years that are not a number). Months or days
// present in `filas` are left out except the latest; those listed in `vacios` too (except the
// current month).
std::vector<Trozo> trozos_horas(const std::string& sim, const Filas& filas, const std::set<std::string>& vacios,
                                std::chrono::year_month_day hoy);
std::vector<Trozo> trozos_minutos(const std::string& sim, const std::string& clase, double anos, const Filas& filas,
                                  const std::set<std::string>& vacios, std::chrono::year_month_day hoy);

// Brings the hourly (minute) candle file of a Dukascopy market up to date; true, or the
// "faltan …" text of mensajes when chunks are still missing.
Resultado duka_horas(const std::string& sim, const std::string& clase, const Aviso& aviso);
Resultado duka_minutos(const std::string& sim, const std::string& clase, double anos, const Aviso& aviso);

}  // namespace descargar

/*
 * Downloads monthly kline archives in parallel and merges them into one candle file. Workers only
 * fetch bodies; the calling thread takes the futures in month order, unpacks them and is the only
 * one to touch the rows, so these need no lock. Stored rows decide the first month, which lets a
 * later call continue where the file ends.
 */
#include "download/binance.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <vector>

#include "download/catalogo.hpp"
#include "download/mensajes.hpp"
#include "common/obreros.hpp"
#include "download/red.hpp"
#include "download/zip.hpp"

namespace descargar {

namespace ch = std::chrono;

namespace {

constexpr int HILOS_BINANCE = 4;
constexpr std::int64_t MICROSEGUNDOS_DESDE = 100000000000000;  // 10^14: a millisecond time this large lies in 5138

// Archive names carry a two-digit month: 3 becomes "03".
std::string dos(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

Mes mes_de(ch::year_month_day d) { return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month()))}; }

Mes mes_inicial(const std::string& v, double anos, const Filas& filas, ch::year_month_day hoy) {
    if (!filas.empty()) {
        std::int64_t ultimo = 0;
        // Keeps the time of the last row visited, so it relies on recorrer going from oldest to
        // newest. That row's month is fetched again, as it may have been stored before it was
        // complete.
        filas.recorrer([&](std::int64_t t, std::string_view) { ultimo = t; });
        return mes_de(ch::year_month_day{ch::floor<ch::days>(ch::sys_seconds{ch::seconds{ultimo}})});
    }
    if (v == "1h") return {2018, 1};
    // Must come before the cast below, because converting NaN or infinity to an integer is
    // undefined.
    if (!std::isfinite(anos)) throw ErrorDescarga(ErrorDescarga::Tipo::valor, mensajes::anos_no_validos(anos));
    // The fraction of a day is dropped: half a year is 182.5 and gives 182 days.
    const auto dias = static_cast<std::int64_t>(365 * anos);
    return mes_de(ch::year_month_day{ch::sys_days{hoy} - ch::days{dias}});
}

}  // namespace

std::string url_binance_mes(const std::string& base, const std::string& sim, const std::string& v, Mes mes) {
    return base + "/data/spot/monthly/klines/" + sim + "/" + v + "/" + sim + "-" + v + "-" + std::to_string(mes.ano) +
           "-" + dos(mes.mes) + ".zip";
}

std::size_t anadir_klines(std::string_view csv, Filas& filas) {
    std::size_t n = 0, numero = 0;
    std::string linea;
    while (!csv.empty()) {
        auto fin_linea = csv.find('\n');
        std::string_view l = csv.substr(0, fin_linea);
        csv.remove_prefix(fin_linea == std::string_view::npos ? csv.size() : fin_linea + 1);
        ++numero;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        std::size_t comas[6];
        int k = 0;
        // Stops at six commas: the sixth ends the volume field, and whatever follows is ignored.
        for (auto p = l.find(','); p != std::string_view::npos && k < 6; p = l.find(',', p + 1)) comas[k++] = p;
        const std::string_view primero = l.substr(0, k > 0 ? comas[0] : l.size());
        if (primero.empty() || primero.find_first_not_of("0123456789") != std::string_view::npos) continue;
        std::int64_t t = 0;
        // The field holds only digits, so conversion can fail only by overflow. Fewer than five
        // commas means fewer than six fields.
        if (std::from_chars(primero.data(), primero.data() + primero.size(), t).ec != std::errc() || k < 5)
            throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::kline_no_valida(numero));
        // Both units end as seconds: 1704067200000 is divided by 1000 and gives 1704067200, while
        // 1735689600000000 is above the limit and is divided by 1000000.
        t = t > MICROSEGUNDOS_DESDE ? t / 1000000 : t / 1000;
        // Fields 2 to 6 as the archive wrote them: the text up to the sixth comma or the end.
        const std::size_t fin = k == 6 ? comas[5] : l.size();
        linea = std::to_string(t);
        // Starts at the first comma, so the separator after the new time comes along with the
        // fields.
        linea.append(l.substr(comas[0], fin - comas[0]));
        filas.poner(t, linea);
        ++n;
    }
    return n;
}

bool binance(const std::string& sim, const std::string& v, double anos, const Aviso& aviso) {
    comprobar_mercado(sim, "cripto", "binance", v);
    const auto ruta = archivo_velas({"binance", "cripto", sim, v});
    Filas filas = leer(ruta);
    // Read once, so the first and last month are worked out from the same day.
    const auto hoy = reloj().hoy();
    const auto lista = meses(mes_inicial(v, anos, filas, hoy), mes_de(hoy));
    const std::string base = url_binance_datos();

    Enlace enlace(mensajes::BINANCE);  // outlives the workers that share it
    std::vector<std::future<std::optional<std::string>>> cuerpos;
    comun::Obreros obreros(HILOS_BINANCE);
    for (const Mes& m : lista)
        cuerpos.push_back(obreros.enviar_futuro(
            [url = url_binance_mes(base, sim, v, m), &enlace] { return bajar(url, 4, 4, 60, TOPE_CUERPO, &enlace); }));

    const std::size_t n = lista.size();
    bool sin_guardar = false;  // rows changed since the last save
    for (std::size_t k = 1; k <= n; ++k) {
        const Mes m = lista[k - 1];
        aviso(mensajes::progreso_binance(sim, v, m.ano, dos(m.mes), k, n));
        // Waits for this month even if later ones are ready, and rethrows here whatever the worker
        // threw.
        const std::optional<std::string> z = cuerpos[k - 1].get();
        // No value means the download failed, which ends the run; an empty body only means that
        // this month has nothing to add.
        if (!z) {
            if (!filas.empty()) guardar(ruta, filas);
            return false;
        }
        // This also skips the periodic save; sin_guardar keeps its value, so earlier unsaved rows
        // are still written later.
        if (z->empty()) continue;
        anadir_klines(primer_miembro(*z), filas);
        sin_guardar = true;
        if (k % 12 == 0) {
            guardar(ruta, filas);
            sin_guardar = false;
        }
    }
    // A last month that just saved needs no second write of the same rows.
    if (!filas.empty() && sin_guardar) guardar(ruta, filas);
    return true;
}

}  // namespace descargar

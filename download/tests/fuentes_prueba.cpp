/*
 * Builds in memory the kind of answers Binance and Yahoo send, so that code reading them can be
 * tested offline. klines writes the candle rows, and zip_mes packs such text through zip under a
 * monthly file name. The Yahoo builders paste JSON text together with no escaping or checks, so a
 * caller can place null or odd numbers at will but must pass valid pieces to get valid JSON.
 */
#include "download/tests/fuentes_prueba.hpp"

#include <zip.h>

#include <stdexcept>

namespace descargar::prueba {

std::string zip(const std::string& nombre, const std::string& contenido) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* destino = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!destino) throw std::runtime_error("zip_source_buffer_create");
    // Closing the archive drops its reference to the source. The extra one taken here keeps the
    // buffer alive for reading afterwards, and zip_source_free gives it back.
    zip_source_keep(destino);
    zip_t* z = zip_open_from_source(destino, ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("zip_open_from_source");
    // The final 0 leaves the memory with the caller and nothing is copied, so contenido has to
    // live until zip_close, which is when it is read and compressed.
    zip_source_t* datos = zip_source_buffer(z, contenido.data(), contenido.size(), 0);
    if (!datos || zip_file_add(z, nombre.c_str(), datos, ZIP_FL_ENC_UTF_8) < 0)
        throw std::runtime_error("zip_file_add");
    // The archive reaches the buffer only here, so the size and the bytes must be taken after this
    // call.
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    zip_stat_t st;
    zip_source_stat(destino, &st);
    std::string r(static_cast<std::size_t>(st.size), '\0');
    zip_source_open(destino);
    const auto leidos = zip_source_read(destino, r.data(), r.size());
    zip_source_close(destino);
    zip_source_free(destino);
    zip_error_fini(&error);
    if (leidos != static_cast<zip_int64_t>(r.size())) throw std::runtime_error("zip_source_read");
    return r;
}

// Row i opens at desde + i * paso. In milliseconds, with desde 0 and paso 3600, row 1 opens at
// 3600000 with price 101.5 and closes at 7199999, one millisecond before row 2 opens.
std::string klines(std::int64_t desde, int n, std::int64_t paso, bool cabecera, bool micro) {
    std::string r;
    if (cabecera)
        r += "open_time,open,high,low,close,volume,close_time,quote_volume,count,taker_buy_volume,"
             "taker_buy_quote_volume,ignore\n";
    for (int i = 0; i < n; ++i) {
        const std::int64_t t = desde + i * paso;
        const std::string p = std::to_string(100 + i);
        r += std::to_string(micro ? t * 1000000 : t * 1000) + "," + p + ".50000000," + p + ".90000000," + p +
             ".10000000," + p + ".70000000,12.34500000," + std::to_string((t + paso) * 1000 - 1) +
             ",1234.5,7,6.1,617.2,0\n";
    }
    return r;
}

std::string zip_mes(const std::string& sim, const std::string& v, int ano, int mes, const std::string& csv) {
    return zip(sim + "-" + v + "-" + std::to_string(ano) + "-" + (mes < 10 ? "0" : "") + std::to_string(mes) + ".csv",
               csv);
}

// volume and adjclose are left out entirely when unset, which is a different answer from a null
// list. The price texts go in as they are, so they must bring their own brackets.
std::string grafico(const Grafico& g) {
    std::string ts;
    for (auto t : g.tiempos) ts += (ts.empty() ? "" : ",") + std::to_string(t);
    std::string quote = "{\"open\":" + g.open + ",\"high\":" + g.high + ",\"low\":" + g.low + ",\"close\":" + g.close;
    if (g.volume) quote += ",\"volume\":" + *g.volume;
    quote += "}";
    std::string ind = "{\"quote\":[" + quote + "]";
    if (g.adjclose) ind += ",\"adjclose\":[{\"adjclose\":" + *g.adjclose + "}]";
    ind += "}";
    return "{\"chart\":{\"result\":[{\"meta\":{\"currency\":\"USD\",\"symbol\":\"X\"},\"timestamp\":[" + ts +
           "],\"indicators\":" + ind + "}],\"error\":null}}";
}

std::string ticker(const std::vector<std::string>& simbolos) {
    std::string r = "[";
    // r already holds the opening bracket, so a size above 1 means an earlier entry was written
    // and a comma is due.
    for (const auto& s : simbolos) r += (r.size() > 1 ? "," : "") + std::string("{\"symbol\":\"") + s + "\",\"price\":\"1.0\"}";
    return r + "]";
}

std::string busqueda(const std::vector<std::string>& quotes) {
    std::string r;
    for (const auto& q : quotes) r += (r.empty() ? "" : ",") + q;
    return "{\"explains\":[],\"count\":" + std::to_string(quotes.size()) + ",\"quotes\":[" + r + "],\"news\":[]}";
}

std::string quote(const std::string& symbol, const std::string& tipo, const std::string& nombre, const std::string& bolsa) {
    return "{\"exchange\":\"PCX\",\"shortname\":\"" + nombre + "\",\"quoteType\":\"" + tipo + "\",\"symbol\":\"" +
           symbol + "\",\"index\":\"quotes\",\"exchDisp\":\"" + bolsa + "\",\"isYahooFinance\":true}";
}

}  // namespace descargar::prueba

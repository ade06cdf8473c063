/*
 * Lists the candle export files of the terminal installations and reads what their first line
 * says. exportados() walks one folder per installation; a file enters the list only once its
 * header is read and its time frame is known, and its class then comes from that header and its
 * candle count from its lines. Headers are handled as Latin-1 bytes and stored as UTF-8. Line
 * counts are shared between calls in a map under a mutex, so a repeated listing need not read
 * unchanged files whole again.
 */
#include "import/exportados.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/archivos.hpp"
#include "common/texto.hpp"
#include "import/instalaciones.hpp"

namespace pasavelas {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t TOPE_CABECERA = 64 * 1024;
constexpr std::string_view MARCA = "#OV1";
constexpr std::size_t BLOQUE = 1 << 20;

char mayuscula(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// White space of a Latin-1 line: codes 9-13, 28-32, 133 and 160.
bool blanco(unsigned char c) { return (c >= 9 && c <= 13) || (c >= 28 && c <= 32) || c == 133 || c == 160; }

// A word character of a Latin-1 line: letters and digits of Latin-1 (º, ª, ², ½ ...) and "_".
bool palabra(unsigned char c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA || (c >= 0xBC && c <= 0xBE) ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

std::string_view recortar_latin1(std::string_view s) {
    while (!s.empty() && blanco(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && blanco(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// End of the word run at i when "=" follows it, else npos.
std::size_t clave_en(std::string_view s, std::size_t i) {
    std::size_t j = i;
    while (j < s.size() && palabra(static_cast<unsigned char>(s[j]))) ++j;
    return j > i && j < s.size() && s[j] == '=' ? j : std::string_view::npos;
}

// Pairs "key=value" in order; a value runs up to the next blank that a key and "=" follow.
Cabecera pares(std::string_view s) {
    Cabecera c;
    std::size_t pos = 0;
    // With "simbolo=EURUSD descripcion=Euro vs Dollar tf=H1" the blank before "vs" does not end
    // the value, as no "=" follows that word, while the one before "tf" does. A key met twice
    // keeps its last value.
    while (pos < s.size()) {
        std::size_t i = pos, j = std::string_view::npos;
        while (i < s.size()) {
            if (!palabra(static_cast<unsigned char>(s[i]))) {
                ++i;
                continue;
            }
            j = clave_en(s, i);
            if (j != std::string_view::npos) break;
            // No "=" after this run: no start inside it can give a key either.
            while (i < s.size() && palabra(static_cast<unsigned char>(s[i]))) ++i;
        }
        if (j == std::string_view::npos) break;
        // Only a plain space can end a value, so a tab stays inside it.
        std::size_t q = j + 1;
        while (q < s.size() && !(s[q] == ' ' && clave_en(s, q + 1) != std::string_view::npos)) ++q;
        c[comun::latin1_a_utf8(s.substr(i, j - i))] = comun::latin1_a_utf8(recortar_latin1(s.substr(j + 1, q - j - 1)));
        pos = q;
    }
    return c;
}

// Bytes equal to `patron`'s byte, marked by their high bit (exactly: no carries between bytes).
std::uint64_t iguales(std::uint64_t w, std::uint64_t patron) {
    constexpr std::uint64_t BAJOS = 0x7F7F7F7F7F7F7F7FULL;
    // Equal bytes become 0 here. Adding 0x7F sets the high bit of a byte whose low seven bits are
    // not all 0, and "| x" covers 0x80 itself: 0x00 ends as 0x80, 0x01 as 0x00. The mask keeps
    // each sum at 0xFE or less, so nothing carries.
    const std::uint64_t x = w ^ patron;
    return ~(((x & BAJOS) + BAJOS) | x | BAJOS);
}

// Line ends in b[0, n): every LF, and every CR that no LF follows inside the block (the caller
// settles a CR in the last byte). Eight bytes at a time: files of hundreds of megabytes are
// counted at every status poll.
std::size_t fines_de_linea(const char* b, std::size_t n) {
    constexpr std::uint64_t LF = 0x0A0A0A0A0A0A0A0AULL, CR = 0x0D0D0D0D0D0D0D0DULL;
    std::size_t cuenta = 0, i = 0;
    // Nine bytes must remain, since `siguiente` reads one byte past the eight of `w`.
    for (; i + 9 <= n; i += 8) {
        std::uint64_t w, siguiente;
        std::memcpy(&w, b + i, 8);
        std::memcpy(&siguiente, b + i + 1, 8);
        // Both words are loaded alike, so each mark of `siguiente` lines up with the byte before
        // it in `w`. In "a\r\nb" the LF clears the CR's mark and one line end is counted.
        cuenta += static_cast<std::size_t>(std::popcount(iguales(w, LF)) +
                                           std::popcount(iguales(w, CR) & ~iguales(siguiente, LF)));
    }
    for (; i < n; ++i) cuenta += b[i] == '\n' || (b[i] == '\r' && i + 1 < n && b[i + 1] != '\n');
    return cuenta;
}

std::string valor(const Cabecera& c, std::string_view clave) {
    const auto it = c.find(clave);
    return it == c.end() ? std::string() : it->second;
}

template <class Lista>
bool empieza_por_alguno(std::string_view s, const Lista& prefijos) {
    return std::any_of(prefijos.begin(), prefijos.end(), [&](std::string_view p) { return s.starts_with(p); });
}

double segundos_de(fs::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

// Line counts kept by path while the file's fingerprint stays the same.
struct Cuenta {
    comun::Huella huella;
    std::size_t lineas = 0;
};
// Guards `cuentas` during the lookup and the store, not during the count, so a long read does not
// block other threads. Two of them may count the same file; the last store stays.
std::mutex cerrojo_cuentas;
std::map<std::string, Cuenta> cuentas;

std::size_t barras(const fs::path& p) {
    // The fingerprint is taken before counting: if the file changes meanwhile, the count is stored
    // under the old fingerprint and the next call counts again. Without a fingerprint nothing is
    // stored.
    const auto h = comun::huella(p);
    if (h) {
        std::lock_guard lock(cerrojo_cuentas);
        const auto it = cuentas.find(p.string());
        if (it != cuentas.end() && it->second.huella == *h) return it->second.lineas > 2 ? it->second.lineas - 2 : 0;
    }
    const auto n = contar_lineas(p);
    if (!n) return 0;
    if (h) {
        std::lock_guard lock(cerrojo_cuentas);
        cuentas[p.string()] = {*h, *n};
    }
    // Two lines are taken off as not being candles: 102 lines give 100, and 2 or fewer give 0.
    return *n > 2 ? *n - 2 : 0;
}

std::vector<fs::path> archivos_csv(const fs::path& carpeta, bool sin_mayusculas) {
    std::vector<fs::path> r;
    std::error_code ec;
    // A folder that is missing or cannot be opened gives an empty list, and an error midway ends
    // the walk with the files found so far.
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        if (nombre.empty() || nombre.front() == '.' || nombre.size() < 4) continue;
        std::string final = nombre.substr(nombre.size() - 4);
        // Setting bit 0x20 turns "C" into "c" and leaves "." as it is, because its code 0x2E
        // already has that bit: ".CSV" matches too.
        if (sin_mayusculas) std::transform(final.begin(), final.end(), final.begin(), [](char c) { return c | 0x20; });
        std::error_code ec2;
        if (final == ".csv" && it->is_regular_file(ec2)) r.push_back(it->path());
    }
    std::sort(r.begin(), r.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return r;
}

}  // namespace

std::optional<std::string_view> tf_de(std::string_view tf) {
    for (const auto& [terminal, barra] : TF)
        if (terminal == tf) return barra;
    return std::nullopt;
}

bool indice_eeuu(std::string_view simbolo) {
    struct Inicio {
        std::string_view letras, cifras;  // letters, an optional blank, then the digits
    };
    static constexpr Inicio INICIOS[] = {{"US", "30"},   {"US", "100"},   {"US", "500"}, {"USTEC", ""},
                                         {"NAS", "100"}, {"NDX", ""},     {"SPX", "500"}, {"SP", "500"},
                                         {"DJ", "30"},   {"DJI", ""},     {"USA", "30"},  {"USA", "500"},
                                         {"USTECH", ""}, {"WS30", ""}};
    std::string u(simbolo.substr(0, 16));
    std::transform(u.begin(), u.end(), u.begin(), mayuscula);
    const std::string_view s = u;
    for (const auto& i : INICIOS) {
        if (!s.starts_with(i.letras)) continue;
        std::string_view resto = s.substr(i.letras.size());
        if (i.cifras.empty()) return true;
        // "US 500.cash" leaves " 500.CASH" after the letters and matches once the blank is
        // dropped; "USDJPY" leaves "DJPY" and goes on to the next entry.
        if (resto.starts_with(' ')) resto.remove_prefix(1);
        if (resto.starts_with(i.cifras)) return true;
    }
    return false;
}

std::optional<Cabecera> cabecera(const fs::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return std::nullopt;
    // One byte more than the limit is read so that a line of exactly 64 KiB can be told from a
    // longer one by its line end.
    std::string bloque(TOPE_CABECERA + 1, '\0');
    const std::size_t n = std::fread(bloque.data(), 1, bloque.size(), f);
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error) return std::nullopt;
    bloque.resize(n);
    const std::size_t fin = bloque.find_first_of("\r\n");
    if (fin == std::string::npos && n > TOPE_CABECERA) return std::nullopt;
    const std::string_view linea = recortar_latin1(std::string_view(bloque).substr(0, fin));
    if (!linea.starts_with(MARCA)) return std::nullopt;
    // The character after the mark is dropped. A line with the mark alone gives an empty table,
    // not nullopt, and exportados() passes over it.
    return pares(linea.size() > MARCA.size() + 1 ? linea.substr(MARCA.size() + 1) : std::string_view());
}

std::string clase_de(const Cabecera& c) {
    // The first keyword found wins, so the table's order decides: a path with both "forex" and
    // "metal" gives "forex".
    const std::string r = comun::minusculas(valor(c, "ruta"));
    for (const auto& [clave, clase] : CLASE_PALABRAS)
        if (r.find(clave) != std::string::npos) return std::string(clase);
    const std::string u = comun::mayusculas(valor(c, "simbolo"));
    // Letters alone, so "EUR/USD" becomes "EURUSD" and passes the test of two three-letter
    // currencies.
    std::string s;
    for (char ch : u)
        if (ch >= 'A' && ch <= 'Z') s += ch;
    const std::string_view sv = s;
    if (empieza_por_alguno(sv, METALES) ||
        std::any_of(ENERGIA.begin(), ENERGIA.end(), [&](std::string_view e) { return sv.find(e) != std::string_view::npos; }))
        return "materia";
    auto divisa = [](std::string_view d) { return std::find(DIVISAS.begin(), DIVISAS.end(), d) != DIVISAS.end(); };
    if (sv.size() == 6 && divisa(sv.substr(0, 3)) && divisa(sv.substr(3))) return "forex";
    // The starts that hold a digit are tried on `u`: "UK100" begins with "UK1" there, while `sv`
    // holds just "UK".
    if (indice_eeuu(u) || empieza_por_alguno(sv, INDICE_LETRAS) || empieza_por_alguno(std::string_view(u), INDICE_CIFRA))
        return "indice";
    if (empieza_por_alguno(sv, CRIPTO)) return "cripto";
    // Whatever no test claims, an empty symbol included, is taken as a share.
    return "accion";
}

std::optional<std::size_t> contar_lineas(const fs::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<char> buf(BLOQUE + 1);
    std::size_t lineas = 0, n;
    char ultimo = '\n';
    bool cr_pendiente = false, vacio = true;
    while ((n = std::fread(buf.data(), 1, BLOQUE, f)) > 0) {
        vacio = false;
        // A CR at the end of the last block counts unless this block opens with its LF.
        if (cr_pendiente && buf[0] != '\n') ++lineas;
        lineas += fines_de_linea(buf.data(), n);
        // A CR here may be half of a "\r\n" split between two blocks, so it waits for the next
        // block's first byte or the end of the file.
        cr_pendiente = buf[n - 1] == '\r';
        ultimo = buf[n - 1];
    }
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error) return std::nullopt;
    if (cr_pendiente) ++lineas;
    // An unfinished last line counts: "a\nb" has one line end and gives 2. An empty file gives 0.
    if (!vacio && ultimo != '\n' && ultimo != '\r') ++lineas;
    return lineas;
}

Json exportados() {
    const bool sin_mayusculas = comun::sistema_actual() == comun::Sistema::windows;
    Json lista = Json::array();
    for (const auto& m : instalaciones()) {
        for (const auto& p : archivos_csv(fs::path(m) / "Files" / "Orvanta", sin_mayusculas)) {
            if (p.filename().string().starts_with("_ref_")) continue;
            const auto c = cabecera(p);
            if (!c || c->empty()) continue;
            const auto tf = tf_de(valor(*c, "tf"));
            if (!tf) continue;
            // Counting comes after the checks that can drop the file, as it may read it whole.
            const std::size_t velas = barras(p);
            Json e = Json::object();
            e["ruta"] = p.string();
            e["simbolo"] = c->count("simbolo") ? Json(valor(*c, "simbolo")) : Json(nullptr);
            e["tf"] = std::string(*tf);
            e["servidor"] = valor(*c, "servidor");
            e["clase"] = clase_de(*c);
            e["descripcion"] = valor(*c, "descripcion");
            e["velas"] = static_cast<std::int64_t>(velas);
            e["fecha"] = segundos_de(fs::last_write_time(p));
            lista.push_back(std::move(e));
        }
    }
    return lista;
}

}  // namespace pasavelas

/*
 * Splits delimited text into records and turns single cells into numbers. The reader moves one
 * pointer through the caller's text and hands out views, copying a field only when its value is
 * not one contiguous piece of that text, so both the text and the reader must outlive the views.
 * Separator choice and number reading are free functions that keep no state, and a cell that is no
 * number comes back with `valido` false.
 */
#include "import/csv.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/texto.hpp"
#include "import/mensajes.hpp"

namespace importar {

namespace {

constexpr std::size_t MUESTRA = 2000;

bool cifra(char c) { return static_cast<unsigned>(c - '0') < 10; }


}  // namespace

LectorCsv::LectorCsv(std::string_view texto, char separador, std::size_t linea)
    : p_(texto.data()), fin_(texto.data() + texto.size()), sep_(separador), linea_(linea) {
    if (linea == 1 && texto.starts_with("\xEF\xBB\xBF")) p_ += 3;
}

// Expects p_ on the opening quote and leaves it on the separator, the line end or the end of the
// text, which is where siguiente() picks up.
std::string_view LectorCsv::campo_entre_comillas() {
    const char* inicio = ++p_;  // past the opening quote
    const char* tramo = inicio;  // start of the text not yet copied into `propio`
    const char* cierre = nullptr;
    std::string* propio = nullptr;  // only for fields that hold a doubled quote or trail text
    while (!cierre) {
        const char* q = static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(fin_ - p_)));
        if (!q) {
            fallo_ = mensajes::csv_comilla_abierta(linea_registro_);
            p_ = fin_;
            return {};
        }
        // Quoted fields may span lines, so breaks inside them count too. In CR LF only the LF
        // counts. Reading c[1] stays in bounds because c is before the quote at q.
        for (const char* c = p_; c < q; ++c)
            if (*c == '\n' || (*c == '\r' && c[1] != '\n')) ++linea_;
        if (q + 1 < fin_ && q[1] == '"') {
            if (!propio) propio = &propios_.emplace_back();
            // Copies up to and including the first quote of the pair and resumes after the second:
            // "a""b" appends a" here and b at the closing quote.
            propio->append(tramo, q + 1);
            p_ = tramo = q + 2;
        } else {
            if (propio) propio->append(tramo, q);
            cierre = q;
            p_ = q + 1;
        }
    }
    // Text after the closing quote, up to the separator, belongs to the field as written.
    const char* resto = p_;
    while (p_ < fin_ && *p_ != sep_ && *p_ != '\n' && *p_ != '\r') ++p_;
    if (p_ == resto) return propio ? std::string_view(*propio) : std::string_view(inicio, cierre - inicio);
    if (!propio) propio = &propios_.emplace_back(inicio, cierre);
    propio->append(resto, p_);
    return *propio;
}

LectorCsv::Paso LectorCsv::siguiente(std::vector<std::string_view>& campos) {
    campos.clear();
    // A failure is final: once fallo_ holds text, each later call returns it again without reading
    // on.
    if (!fallo_.empty()) return Paso::fallo;
    // Blank lines give no record.
    while (p_ < fin_ && (*p_ == '\n' || *p_ == '\r')) {
        if (*p_ == '\r' && p_ + 1 < fin_ && p_[1] == '\n') ++p_;
        ++p_;
        ++linea_;
    }
    if (p_ >= fin_) return Paso::fin;
    linea_registro_ = linea_;
    for (;;) {
        if (*p_ == '"') {
            campos.push_back(campo_entre_comillas());
            if (!fallo_.empty()) return Paso::fallo;
        } else {
            const char* inicio = p_;
            while (p_ < fin_ && *p_ != sep_ && *p_ != '\n' && *p_ != '\r') ++p_;
            campos.emplace_back(inicio, static_cast<std::size_t>(p_ - inicio));
        }
        if (p_ >= fin_) return Paso::registro;
        if (*p_ == sep_) {
            ++p_;
            // A separator that ends the text still opens one last, empty field: with ';' the text
            // "a;" gives two fields. The loop cannot handle this case, since it reads *p_ at once.
            if (p_ == fin_) {
                campos.emplace_back();
                return Paso::registro;
            }
            continue;
        }
        // Line end.
        if (*p_ == '\r' && p_ + 1 < fin_ && p_[1] == '\n') ++p_;
        ++p_;
        ++linea_;
        return Paso::registro;
    }
}

std::string_view sin_blancos(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

char elegir_separador(std::string_view texto) {
    // A UTF-8 character takes at most four bytes, so this many bytes suffice for MUESTRA
    // characters and the rest of a large upload is not scanned.
    const std::string_view muestra = comun::cortar(texto.substr(0, MUESTRA * 4), MUESTRA);
    char mejor = '\t';
    std::size_t cuenta_mejor = 0;
    for (char c : {'\t', ';', ','}) {
        std::size_t n = 0;
        for (char x : muestra) n += x == c;
        if (n > cuenta_mejor) mejor = c, cuenta_mejor = n;
    }
    return mejor;
}

Numero leer_numero(std::string_view celda) {
    Numero r;
    std::string_view s = celda;
    if (s.empty()) return r;
    if (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t') s = sin_blancos(s);
    if (s.empty()) return r;
    const char* p = s.data();
    const char* fin = p + s.size();
    // leer_decimal takes no plus sign, so one is skipped here, but only before a digit or point;
    // "+-5" therefore stays invalid.
    const bool mas = *p == '+' && s.size() > 1 && (cifra(p[1]) || p[1] == '.');
    if (leer_decimal(p + mas, fin, r) == fin) return r;
    // The fast path may have filled r from a mere prefix, such as the 1 of "1e5". Without the
    // reset a refused cell like "1x" would come back as valid.
    r = Numero();
    const bool negativo = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Only digits or a point may follow the sign: no words ("inf", "nan"), no second sign.
    if (p == fin || !(cifra(*p) || *p == '.')) return r;
    double x = 0;
    // from_chars must consume the whole cell. "1e5" gives 100000 with `entera` still false, and
    // "1e999" is out of range and stays invalid.
    auto [fin_leido, ec] = std::from_chars(p, fin, x);
    if (ec != std::errc() || fin_leido != fin || !std::isfinite(x)) return r;
    r.valor = negativo ? -x : x;
    r.valido = true;
    return r;
}

}  // namespace importar

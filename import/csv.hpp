#pragma once
// A CSV reader for uploads held whole in memory: records one at a time as views of the text.
// Fields may be enclosed in double quotes ("" inside stands for one quote); lines end at LF,
// CR LF or CR; blank lines are skipped; a leading byte order mark is dropped.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace importar {

class LectorCsv {
public:
    enum class Paso { registro, fin, fallo };

    // `linea`: the line the text begins on, when it is the rest of a longer one (a byte order
    // mark is dropped only at line 1).
    LectorCsv(std::string_view texto, char separador, std::size_t linea = 1);

    // The next record's fields into `campos` (replaced). On `fallo`, fallo() describes it.
    Paso siguiente(std::vector<std::string_view>& campos);
    // The line (from 1) on which the last record began.
    std::size_t linea() const { return linea_registro_; }
    // Where the reader stands: the rest of the text, and the line it begins on.
    std::string_view resto() const { return {p_, static_cast<std::size_t>(fin_ - p_)}; }
    std::size_t linea_actual() const { return linea_; }
    const std::string& fallo() const { return fallo_; }

private:
    std::string_view campo_entre_comillas();

    const char* p_;
    const char* fin_;
    char sep_;
    std::size_t linea_ = 1, linea_registro_ = 0;
    std::string fallo_;
    std::deque<std::string> propios_;  // fields that had to be rebuilt ("" inside quotes); stable addresses
};

// The field separator of an upload: tab, ";" or ",", whichever occurs most often in its first
// 2000 characters; a tie goes to the earlier of that order, so none of them gives the tab.
char elegir_separador(std::string_view texto);

// The text without blanks (spaces, tabs) at either end.
std::string_view sin_blancos(std::string_view s);

// A cell as a number: finite decimal text, blanks around it allowed; `entera` for an integer
// numeral whose value a double holds exactly.
struct Numero {
    double valor = 0;
    bool valido = false;
    bool entera = false;
};
Numero leer_numero(std::string_view celda);

// A plain decimal ("-"? digits ("." digits)?) of at most 17 digits, whose value the digits give
// exactly, read from p: the end of what was read, or nothing when the text starts otherwise.
// Anything may follow; the caller checks it. Inline: it runs for every cell of an upload.
inline const char* leer_decimal(const char* p, const char* fin, Numero& n) {
    constexpr double POTENCIAS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto cifra = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    // Digits and the power of ten are both exact doubles, so one division rounds correctly.
    const bool negativo = p < fin && *p == '-';
    const char* q = p + negativo;
    std::uint64_t m = 0;
    int cifras = 0, decimales = 0;
    for (; q < fin && cifra(*q); ++q, ++cifras) m = m * 10 + static_cast<unsigned>(*q - '0');
    const bool punto = q < fin && *q == '.';
    if (punto)
        for (++q; q < fin && cifra(*q); ++q, ++cifras, ++decimales) m = m * 10 + static_cast<unsigned>(*q - '0');
    if (cifras == 0 || cifras > 17 || m > (std::uint64_t{1} << 53)) return nullptr;
    const double v = static_cast<double>(m) / POTENCIAS[decimales];
    n.valor = negativo ? -v : v;
    n.valido = true;
    n.entera = !punto;
    return q;
}

}  // namespace importar

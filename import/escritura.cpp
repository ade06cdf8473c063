/*
 * Writes imported candles as comma-separated rows of time, open, high, low, close and volume. Rows
 * are formatted into a memory block that is flushed to a temporary file whenever it fills; closing
 * that file reads it back and then renames it over the destination. Any exception before the
 * rename leaves the destination as it was, and the temporary file is removed on the way out.
 * Symbol cleaning and the choice of line ending are separate helpers that callers combine with the
 * writer.
 */
#include "import/escritura.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/archivos.hpp"
#include "common/archivos_propios.hpp"
#include "common/errores.hpp"
#include "common/numeros.hpp"
#include "common/texto.hpp"
#include "engine/velas.hpp"
#include "import/mensajes.hpp"

namespace importar {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t LARGO_SIMBOLO = 20;
constexpr std::size_t BLOQUE = 1 << 20;

void anexar_entero(std::string& out, std::int64_t n) {
    char buf[24];
    auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, fin);
}

constexpr double POTENCIAS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Zero, NaN, infinities and sizes outside the short form's range fall through to anexar_repr, as
// anexar_decimal_corto appends nothing when it returns false.
void anexar_valor(std::string& out, const Columna& c, std::size_t fila) {
    const double v = c.valores[fila];
    // Integer columns hold whole values up to 2^53 (the reader's rule), so the cast is exact.
    if (c.entera && std::isfinite(v))
        anexar_entero(out, static_cast<std::int64_t>(v));
    else if (!anexar_decimal_corto(out, v))
        comun::anexar_repr(out, v);
}

// A file written piece by piece under a temporary name and put in place by one rename.
class ArchivoTemporal {
public:
    explicit ArchivoTemporal(const fs::path& destino) : destino_(destino), tmp_(comun::nombre_temporal(destino)) {
        f_ = comun::crear_nuevo(tmp_);
        if (!f_) throw comun::ErrorArchivo("no se puede escribir " + destino_.string() + ": " + comun::motivo(errno));
    }
    ArchivoTemporal(const ArchivoTemporal&) = delete;
    ArchivoTemporal& operator=(const ArchivoTemporal&) = delete;
    // Runs on success and on failure alike. The file is closed before removal because Windows does
    // not normally delete an open one.
    ~ArchivoTemporal() {
        if (f_) std::fclose(f_);
        if (!hecho_) {
            std::error_code ec;
            fs::remove(tmp_, ec);
        }
    }

    void escribir(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size())
            throw comun::ErrorArchivo("no se pudo escribir " + destino_.string());
    }

    void cerrar() {
        const bool ok = (std::fflush(f_) == 0) & (std::fclose(f_) == 0);
        // Keeps the destructor from closing the file twice when one of the checks below throws.
        f_ = nullptr;
        if (!ok) throw comun::ErrorArchivo("no se pudo escribir " + destino_.string());
        // Read back before the rename: a file the reader refuses would make the market vanish.
        motor::FalloVelas fallo;
        if (!motor::leer_velas(tmp_, &fallo))
            throw comun::ErrorArchivo(mensajes::velas_escritas_ilegibles(destino_.string(), fallo.linea, fallo.texto));
        std::error_code ec;
        fs::rename(tmp_, destino_, ec);
        if (ec) throw comun::ErrorArchivo("no se pudo reemplazar " + destino_.string() + ": " + comun::motivo(ec));
        // Set only after the rename succeeds; until then the destructor treats the temporary file
        // as rubbish.
        hecho_ = true;
    }

private:
    fs::path destino_, tmp_;
    std::FILE* f_ = nullptr;
    bool hecho_ = false;
};

}  // namespace

bool anexar_decimal_corto(std::string& out, double x) {
    const double a = std::fabs(x);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(a >= 1e-4 && a < 1e15)) return false;
    // The fewest decimals k for which x is digits / 10^k: both are exact doubles, so the
    // quotient is the double those digits read as. No decimal of at most 15 significant digits
    // shares its double with another, so these digits are the shortest that read back.
    for (int k = 0; k < 16; ++k) {
        // For 1.05, k = 0 and k = 1 round to 1 and 10, which do not divide back to 1.05; k = 2
        // gives 105, and 105 / 100 does.
        const double escalado = a * POTENCIAS[k];
        if (escalado >= 1e15) return false;
        const double m = std::nearbyint(escalado);
        if (m / POTENCIAS[k] != a) continue;
        if (x < 0) out += '-';
        const auto cifras = static_cast<std::uint64_t>(m);
        const auto escala = static_cast<std::uint64_t>(POTENCIAS[k]);
        anexar_entero(out, static_cast<std::int64_t>(cifras / escala));
        out += '.';
        if (k == 0) {
            out += '0';
            return true;
        }
        char buf[16];
        std::uint64_t resto = cifras % escala;
        // Filled from the right so that leading zeros survive: 1.05 has cifras 105 and escala 100,
        // leaving resto 5, which must be written as "05".
        for (int i = k - 1; i >= 0; --i, resto /= 10) buf[i] = static_cast<char>('0' + resto % 10);
        out.append(buf, static_cast<std::size_t>(k));
        return true;
    }
    return false;
}

// Characters outside the accepted set are dropped, not replaced, so "EUR/USD" becomes "EURUSD".
// The length limit counts kept characters only, and the result is empty when none is kept.
std::string simbolo_limpio(std::string_view simbolo) {
    std::string r;
    for (char c : comun::mayusculas(simbolo)) {
        const bool vale = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-';
        if (vale) r += c;
        if (r.size() == LARGO_SIMBOLO) break;
    }
    return r;
}

std::string_view fin_de_linea_local() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

// An empty `filas` means every row in order, so it cannot ask for no rows. Otherwise it gives the
// rows to write and their order; indices are not checked, must exist in every column, and a
// repeated one writes its row twice.
void escribir_velas(const fs::path& destino, const VelasImportadas& velas, std::string_view fin_linea,
                    std::span<const std::uint32_t> filas) {
    ArchivoTemporal archivo(destino);
    std::string bloque;
    // The extra bytes leave room for the row that crosses the BLOQUE mark, since the size is
    // checked only after a whole row.
    bloque.reserve(BLOQUE + 256);
    const std::size_t n = filas.empty() ? velas.t.size() : filas.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t fila = filas.empty() ? k : filas[k];
        anexar_entero(bloque, velas.t[fila]);
        for (const Columna* c : {&velas.open, &velas.high, &velas.low, &velas.close}) {
            bloque += ',';
            anexar_valor(bloque, *c, fila);
        }
        bloque += ',';
        // Without a volume column the field is still written, which keeps six fields in every row.
        if (velas.volumen)
            anexar_valor(bloque, *velas.volumen, fila);
        else
            bloque += "0.0";
        bloque += fin_linea;
        if (bloque.size() >= BLOQUE) {
            archivo.escribir(bloque);
            bloque.clear();
        }
    }
    archivo.escribir(bloque);
    // This call is what publishes the file; the destructor alone would discard everything written.
    archivo.cerrar();
}

}  // namespace importar

/*
 * Keeps candle rows keyed by time and moves them between memory and a CSV file. `leer` holds the
 * file's bytes as one block and points entries into it, while `poner` appends text to a block and
 * queues an entry. Lookups, counts and visits first run `asentar`, which merges the queue into the
 * sorted array and may call `compactar`. That work happens in const methods on mutable members, so
 * even a read can change the map. `guardar` walks the sorted rows and swaps the finished file in.
 * A sidecar beside the candle file holds a set of keys as JSON.
 */
#include "download/filas.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/archivos.hpp"
#include "common/archivos_propios.hpp"
#include "common/errores.hpp"
#include "common/json.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "download/mensajes.hpp"
#include "download/modulo.hpp"

namespace descargar {

namespace fs = std::filesystem;
using Tipo = ErrorDescarga::Tipo;

namespace {

constexpr std::size_t BLOQUE = 1 << 20;  // text block of downloaded lines
// These three limits follow the bit widths of the packed reference (16, 32 and 16), so they change
// only together with `ref`, `largo_de` and `linea_de`.
constexpr std::uint64_t MAX_LARGO = 0xFFFF;
constexpr std::uint64_t MAX_DESPLAZAMIENTO = 0xFFFFFFFFull;
constexpr std::uint64_t MAX_BLOQUES = 0xFFFF;

// Nothing is masked here, so a value over its limit would spill into the neighbouring part;
// callers check first. Block 1, offset 2, length 3 gives 0x0001000000020003.
std::uint64_t ref(std::uint64_t bloque, std::uint64_t desde, std::uint64_t largo) {
    return (bloque << 48) | (desde << 16) | largo;
}
std::size_t largo_de(std::uint64_t r) { return static_cast<std::size_t>(r & 0xFFFF); }

// The first field of a line read as a number and cut toward zero; nothing when it is none.
std::optional<std::int64_t> clave_de(std::string_view campo) {
    // Whole seconds in plain digits: the usual case, read without a float.
    if (!campo.empty() && campo.size() <= 18) {
        // Eighteen characters cannot overflow 64 bits. Text left over after the digits, as in
        // "10.5", falls through to the float path below.
        std::int64_t v = 0;
        const auto r = std::from_chars(campo.data(), campo.data() + campo.size(), v);
        if (r.ec == std::errc() && r.ptr == campo.data() + campo.size()) return v;
    }
    const auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; };
    while (!campo.empty() && blanco(campo.front())) campo.remove_prefix(1);
    while (!campo.empty() && blanco(campo.back())) campo.remove_suffix(1);
    // `from_chars` takes no leading plus, so one is dropped; "+-5" keeps its plus and is therefore
    // refused.
    if (campo.size() > 1 && campo[0] == '+' && campo[1] != '-') campo.remove_prefix(1);
    double x = 0;
    const auto r = std::from_chars(campo.data(), campo.data() + campo.size(), x);
    // `from_chars` also accepts "inf" and "nan", hence the finiteness test. An empty field ends
    // here too, as an invalid argument.
    if (r.ec != std::errc() || r.ptr != campo.data() + campo.size() || !std::isfinite(x)) return std::nullopt;
    const double t = std::trunc(x);
    // The bound is 2^63 as a double. The upper test includes equality because 2^63 itself does not
    // fit, while -2^63 does; converting a value outside the range would be undefined.
    if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// The fields of a line holding double quotes, as a CSV reader gives them.
std::vector<std::string> campos_citados(std::string_view linea) {
    // Starting with one field means `campos[0]` exists whatever the line holds.
    std::vector<std::string> campos(1);
    bool dentro = false;
    for (std::size_t i = 0; i < linea.size(); ++i) {
        const char c = linea[i];
        if (dentro) {
            if (c != '"') {
                campos.back() += c;
            } else if (i + 1 < linea.size() && linea[i + 1] == '"') {
                campos.back() += '"';
                ++i;
            } else {
                dentro = false;
            }
        } else if (c == '"') {
            dentro = true;
        } else if (c == ',') {
            campos.emplace_back();
        } else {
            campos.back() += c;
        }
    }
    return campos;
}

}  // namespace

// ---- row map

Filas::Bloque Filas::bloque_nuevo(std::size_t capacidad) {
    Bloque b;
    b.datos = std::make_unique_for_overwrite<char[]>(capacidad);
    b.capacidad = capacidad;
    return b;
}

// Undoes the packing of `ref`. The view points into the block itself, so it lasts only while that
// block is kept.
std::string_view Filas::linea_de(const Entrada& e) const {
    const auto bloque = static_cast<std::size_t>(e.ref >> 48);
    const auto desde = static_cast<std::size_t>((e.ref >> 16) & MAX_DESPLAZAMIENTO);
    return std::string_view(bloques_[bloque].datos.get() + desde, largo_de(e.ref));
}

std::uint64_t Filas::guardar_texto(std::string_view linea) {
    if (linea.size() > MAX_LARGO) throw ErrorDescarga(Tipo::valor, mensajes::fila_larga(linea.size()));
    // Lines never straddle blocks: with 1,048,570 bytes used, a 10-byte line opens a new block and
    // the last 6 bytes stay unused. A fresh block has room for the longest line allowed, so one
    // attempt is enough.
    if (bloques_.empty() || bloques_.back().usado + linea.size() > bloques_.back().capacidad) {
        if (bloques_.size() > MAX_BLOQUES) throw ErrorDescarga(Tipo::valor, mensajes::demasiadas_filas());
        bloques_.push_back(bloque_nuevo(BLOQUE));
    }
    auto& b = bloques_.back();
    // The reference must be taken before `usado` advances, since it records where the line starts.
    const std::uint64_t r = ref(bloques_.size() - 1, b.usado, linea.size());
    std::memcpy(b.datos.get() + b.usado, linea.data(), linea.size());
    b.usado += linea.size();
    return r;
}

void Filas::poner(std::int64_t t, std::string_view linea) { nuevas_.push_back({t, guardar_texto(linea)}); }

// Merges the queued rows so that `filas_` is strictly ascending by time. With stored times 10, 20,
// 30 and arrivals 30, 20, 40, 20, the queue becomes 20 (its last arrival), 30, 40; only 20 and 30
// are lifted out, and both are replaced. With an empty queue it returns at once, so readers can
// call it freely.
void Filas::asentar() const {
    if (nuevas_.empty()) return;
    const auto por_tiempo = [](const Entrada& a, const Entrada& b) { return a.t < b.t; };
    // Stability matters: rows of equal time must stay in order of arrival for the next step to
    // keep the latest.
    std::stable_sort(nuevas_.begin(), nuevas_.end(), por_tiempo);
    // The last row of each time wins.
    std::size_t n = 0;
    for (std::size_t i = 0; i < nuevas_.size(); ++i)
        if (i + 1 == nuevas_.size() || nuevas_[i + 1].t != nuevas_[i].t) nuevas_[n++] = nuevas_[i];
    nuevas_.resize(n);
    for (const auto& e : nuevas_) vivos_ += largo_de(e.ref);

    // New rows mostly fall at the end: only the stored rows from the first new time on move.
    const auto desde = std::lower_bound(filas_.begin(), filas_.end(), nuevas_.front(), por_tiempo);
    // The tail is copied out because the merge writes its result over the same positions.
    std::vector<Entrada> cola(desde, filas_.end());
    filas_.erase(desde, filas_.end());
    filas_.reserve(filas_.size() + cola.size() + nuevas_.size());
    std::size_t i = 0, j = 0;
    while (i < cola.size() || j < nuevas_.size()) {
        if (j == nuevas_.size() || (i < cola.size() && cola[i].t < nuevas_[j].t)) {
            filas_.push_back(cola[i++]);
        } else {
            // On equal times the stored row is skipped and its length leaves `vivos_`; its text
            // stays in the block as dead bytes until compaction.
            if (i < cola.size() && cola[i].t == nuevas_[j].t) vivos_ -= largo_de(cola[i++].ref);
            filas_.push_back(nuevas_[j++]);
        }
    }
    nuevas_.clear();

    std::size_t total = 0;
    for (const auto& b : bloques_) total += b.usado;
    // Rewrites only above 8 MiB of text and when over half of it is dead. With 12 MiB used and 5
    // MiB alive, 7 exceeds 6 and it compacts.
    if (total > 8 * BLOQUE && total - vivos_ > total / 2) compactar();
}

// Copies the rows in use into fresh blocks, dropping replaced lines.
void Filas::compactar() const {
    std::vector<Bloque> nuevos;
    for (auto& e : filas_) {
        const std::string_view l = linea_de(e);
        if (nuevos.empty() || nuevos.back().usado + l.size() > BLOQUE) nuevos.push_back(bloque_nuevo(BLOQUE));
        Bloque& b = nuevos.back();
        // `l` still points into the old block, which stays alive until `bloques_` is replaced at
        // the end, so the entry can be redirected before the copy.
        e.ref = ref(nuevos.size() - 1, b.usado, l.size());
        std::memcpy(b.datos.get() + b.usado, l.data(), l.size());
        b.usado += l.size();
    }
    vivos_ = 0;
    for (const auto& b : nuevos) vivos_ += b.usado;
    bloques_ = std::move(nuevos);
}

std::size_t Filas::size() const {
    asentar();
    return filas_.size();
}

// Binary search over the merged rows. The merge it runs first may compact, so views from earlier
// calls do not survive a `poner` followed by another read.
std::optional<std::string_view> Filas::en(std::int64_t t) const {
    asentar();
    const auto it = std::lower_bound(filas_.begin(), filas_.end(), t,
                                     [](const Entrada& e, std::int64_t x) { return e.t < x; });
    if (it == filas_.end() || it->t != t) return std::nullopt;
    return linea_de(*it);
}

// Counts reserved capacity rather than bytes used, and does not merge the queue first.
std::size_t Filas::memoria() const {
    std::size_t n = (filas_.capacity() + nuevas_.capacity()) * sizeof(Entrada);
    for (const auto& b : bloques_) n += b.capacidad;
    return n;
}

// ---- cells

void anexar_celda(std::string& linea, const Celda& c) {
    if (const auto* n = std::get_if<std::int64_t>(&c)) {
        // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot
        // run out of room.
        char buf[24];
        linea.append(buf, std::to_chars(buf, buf + sizeof buf, *n).ptr);
    } else if (const auto* x = std::get_if<double>(&c)) {
        comun::anexar_repr(linea, *x);
    } else {
        const std::string_view t = std::get<std::string_view>(c);
        if (t.find_first_of(",\"\r\n") == std::string_view::npos) {
            linea.append(t);
            return;
        }
        linea += '"';
        for (char ch : t) {
            // Inner quotes are doubled, so a"b is stored as "a""b", the form `campos_citados`
            // reads back.
            if (ch == '"') linea += '"';
            linea += ch;
        }
        linea += '"';
    }
}

std::string linea_csv(std::initializer_list<Celda> celdas) {
    std::string l;
    // A flag rather than a test for an empty `l`: when the first cell is empty text, the comma
    // after it must still be written.
    bool primera = true;
    for (const auto& c : celdas) {
        if (!primera) l += ',';
        primera = false;
        anexar_celda(l, c);
    }
    return l;
}

// ---- candle files

// The whole file in one block of its own size.
Filas::Bloque Filas::leer_bloque(const fs::path& ruta) {
    std::FILE* f = std::fopen(ruta.c_str(), "rb");
    if (!f) throw ErrorDescarga(Tipo::archivo, mensajes::archivo_ilegible(ruta.string()));
    std::error_code ec;
    std::uintmax_t largo = fs::file_size(ruta, ec);
    if (ec) largo = 0;
    if (largo > MAX_DESPLAZAMIENTO) {
        std::fclose(f);
        throw ErrorDescarga(Tipo::archivo, mensajes::archivo_grande(ruta.string()));
    }
    // One byte more tells a file that grew since its size was taken.
    Bloque b = bloque_nuevo(static_cast<std::size_t>(largo) + 1);
    comun::paginas_grandes(b.datos.get(), b.capacidad);
    for (std::size_t m; b.usado < b.capacidad && (m = std::fread(b.datos.get() + b.usado, 1, b.capacidad - b.usado, f)) > 0;)
        b.usado += m;
    // The error state has to be read before `fclose`, after which the stream may not be used.
    const bool error = std::ferror(f) != 0;
    const bool crecio = b.usado == b.capacidad;
    std::fclose(f);
    if (error) throw ErrorDescarga(Tipo::archivo, mensajes::archivo_ilegible(ruta.string()));
    // A full buffer means the spare byte was filled, so the file is read again from the start with
    // its new size.
    if (crecio) return leer_bloque(ruta);
    return b;
}

Filas leer(const fs::path& ruta) {
    Filas filas;
    std::error_code ec;
    // The link itself is examined, not its target: a dangling link counts as existing and fails on
    // opening instead of passing for an empty map.
    if (fs::symlink_status(ruta, ec).type() == fs::file_type::not_found) return filas;
    filas.bloques_.push_back(Filas::leer_bloque(ruta));
    const Filas::Bloque& b = filas.bloques_[0];
    std::string citadas;  // lines rewritten from quoted fields: block 1

    std::vector<Filas::Entrada> entradas;
    // The divisor is only a guess at bytes per line; the vector grows if lines are shorter.
    entradas.reserve(b.usado / 40 + 16);
    comun::paginas_grandes(entradas.data(), entradas.capacity() * sizeof(Filas::Entrada));
    bool ordenadas = true;
    std::int64_t linea = 0;
    const char* const base = b.datos.get();
    const char* p = base;
    const char* const fin = base + b.usado;
    while (p < fin) {
        const char* q = p;
        while (q < fin && *q != '\n' && *q != '\r') ++q;
        ++linea;
        const std::string_view l(p, static_cast<std::size_t>(q - p));
        p = q;
        // CR LF is consumed as one ending, otherwise its LF would look like an empty line and be
        // refused. A final line ending adds no line, because the loop stops at `fin`.
        if (p < fin) p += (*p == '\r' && p + 1 < fin && p[1] == '\n') ? 2 : 1;

        if (l.empty()) throw ErrorDescarga(Tipo::archivo, mensajes::linea_sin_campos(ruta.string(), linea));
        if (l.size() > MAX_LARGO) throw ErrorDescarga(Tipo::archivo, mensajes::linea_larga(ruta.string(), linea));
        std::optional<std::int64_t> clave;
        std::uint64_t r = 0;
        if (l.find('"') == std::string_view::npos) {
            const std::string_view primero = l.substr(0, l.find(','));
            clave = clave_de(primero);
            if (!clave)
                throw ErrorDescarga(Tipo::archivo,
                                    mensajes::linea_sin_tiempo(ruta.string(), linea, std::string(primero)));
            // Plain lines are not copied; the entry points at the file's own bytes. In "10,a" CR
            // LF "20,b" the second line has offset 6 and length 4.
            r = ref(0, static_cast<std::uint64_t>(l.data() - base), l.size());
        } else {
            const auto campos = campos_citados(l);
            clave = clave_de(campos[0]);
            if (!clave) throw ErrorDescarga(Tipo::archivo, mensajes::linea_sin_tiempo(ruta.string(), linea, campos[0]));
            std::string nueva;
            for (std::size_t i = 0; i < campos.size(); ++i) {
                if (i) nueva += ',';
                anexar_celda(nueva, std::string_view(campos[i]));
            }
            // Checked again because rewriting can lengthen a line: an unclosed quote, as in a",
            // becomes "a,".
            if (nueva.size() > MAX_LARGO)
                throw ErrorDescarga(Tipo::archivo, mensajes::linea_larga(ruta.string(), linea));
            r = ref(1, citadas.size(), nueva.size());
            citadas += nueva;
        }
        // Equality also counts as unordered, since duplicate times need the merge to drop the
        // earlier line.
        if (!entradas.empty() && *clave <= entradas.back().t) ordenadas = false;
        entradas.push_back({*clave, r});
    }
    if (!citadas.empty()) {
        // Adding this block may move the `Bloque` objects, but entries hold block numbers and
        // offsets, so they remain valid.
        filas.bloques_.push_back(Filas::bloque_nuevo(citadas.size()));
        std::memcpy(filas.bloques_[1].datos.get(), citadas.data(), citadas.size());
        filas.bloques_[1].usado = citadas.size();
    }
    if (ordenadas) {
        // The ordered path skips `asentar`, so the count of live bytes has to be made here.
        for (const auto& e : entradas) filas.vivos_ += largo_de(e.ref);
        filas.filas_ = std::move(entradas);
    } else {
        filas.nuevas_ = std::move(entradas);
        filas.asentar();
    }
    return filas;
}

void guardar(const fs::path& ruta, const Filas& filas) {
    const fs::path tmp = comun::nombre_temporal(ruta);
    std::FILE* f = comun::crear_nuevo(tmp);
    if (!f) throw ErrorDescarga(Tipo::archivo, mensajes::archivo_no_escrito(ruta.string(), comun::motivo(errno)));
    bool ok = true;
    int error = 0;
    std::string buf;
    // A flush follows once the buffer reaches `BLOQUE`, so one longest line plus its ending is the
    // most it can exceed that by, and it never reallocates.
    buf.reserve(BLOQUE + MAX_LARGO + 2);
    const auto volcar = [&] {
        // After the first failure nothing more is written, but the buffer is still emptied so it
        // does not grow. `errno` is saved at once, before later calls can change it.
        if (ok && !buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
            ok = false;
            error = errno;
        }
        buf.clear();
    };
    filas.recorrer([&](std::int64_t, std::string_view l) {
        buf.append(l);
        buf += "\r\n";
        if (buf.size() >= BLOQUE) volcar();
    });
    volcar();
    if (ok && std::fflush(f) != 0) ok = false, error = errno;
    // The file is closed in either case, and an earlier error is kept over one from closing. Only
    // when writing, flushing and closing all succeeded is the target replaced.
    if (std::fclose(f) != 0 && ok) ok = false, error = errno;
    if (ok) {
        std::error_code ec;
        fs::rename(tmp, ruta, ec);
        if (!ec) return;
        std::error_code ec2;
        fs::remove(tmp, ec2);
        throw ErrorDescarga(Tipo::archivo, mensajes::archivo_no_escrito(ruta.string(), comun::motivo(ec)));
    }
    std::error_code ec;
    fs::remove(tmp, ec);
    throw ErrorDescarga(Tipo::archivo, mensajes::archivo_no_escrito(ruta.string(), comun::motivo(error)));
}

std::vector<Mes> meses(Mes ini, Mes fin) {
    std::vector<Mes> r;
    // Months compare by year, then month, the order of the fields in `Mes`. From 2023-11 through
    // 2024-02 gives four entries, with December rolling over to January.
    for (Mes m = ini; m <= fin; m = m.mes == 12 ? Mes{m.ano + 1, 1} : Mes{m.ano, m.mes + 1}) r.push_back(m);
    return r;
}

fs::path ruta_vacios(const fs::path& ruta) {
    fs::path p = ruta;
    // `+=` extends the file name without a separator, so x.csv becomes x.csv.vacios.
    p += ".vacios";
    return p;
}

std::set<std::string> vacios(const fs::path& ruta) {
    std::set<std::string> r;
    const auto texto = comun::leer_texto(ruta_vacios(ruta));
    if (!texto) return r;
    const auto v = comun::probar_json(*texto);
    if (!v || !v->is_array()) return r;
    // Elements that are not strings are skipped, and the rest are still taken.
    for (const auto& e : *v)
        if (e.is_string()) r.insert(e.get<std::string>());
    return r;
}

void escribir_vacios(const fs::path& ruta, const std::set<std::string>& claves) {
    comun::Json lista = comun::Json::array();
    for (const auto& c : claves) lista.push_back(c);
    // Storage errors are turned into `ErrorDescarga`, so callers handle one type of failure for
    // both files.
    try {
        comun::escribir_atomico(ruta_vacios(ruta), comun::escribir_json(lista));
    } catch (const comun::ErrorArchivo& e) {
        throw ErrorDescarga(Tipo::archivo, e.what());
    }
}

}  // namespace descargar

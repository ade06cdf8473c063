#pragma once
// What the laboratory keeps on an engine data object: its memo of indicators, the New-York
// day and session end of every bar, and its entry masks. They live and die with the object,
// so a data object built from other candles never sees results of these.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/datos.hpp"
#include "engine/mascara.hpp"
#include "engine/senales.hpp"
#include "engine/velas.hpp"

namespace generador {

// Key of the memo: a name and its numbers, ("st", 10, 3.0) as {"st", {10, 3}}.
struct ClaveMemo {
    std::string nombre;
    std::vector<double> numeros;
    auto operator<=>(const ClaveMemo&) const = default;
    bool operator==(const ClaveMemo&) const = default;
};

struct Superior;

// (market, genome key, side) of an entry mask.
using ClaveMascara = std::tuple<motor::Clave, std::string, int>;

struct CachesGen : motor::Anexo {
    struct Valor {
        std::type_index tipo;
        std::shared_ptr<const void> dato;
    };
    std::map<ClaveMemo, Valor> mi;
    std::map<ClaveMascara, std::shared_ptr<const motor::Mascara>> masc;
    std::shared_ptr<const std::vector<std::int64_t>> dia;  // New-York day of every bar
    std::shared_ptr<const std::vector<std::int64_t>> fs;   // last bar of that day
    std::map<std::string, std::shared_ptr<const Superior>> sup;         // higher frame -> its candles
    std::map<std::string, std::shared_ptr<const motor::Mascara>> fsup;  // gene text -> mapped mask
    // Signal events and base-frame filter masks, shared by every genome that carries the same
    // gene; bounded, as mutation keeps making new ones.
    std::map<ClaveMemo, std::shared_ptr<const motor::Mascara>> sen;   // (family|side, p)
    std::map<std::string, std::shared_ptr<const motor::Mascara>> fil;  // gene text
    std::map<ClaveMemo, Valor> ser;  // series shared through their parameters (`compartida`)
    std::size_t bytes_ser = 0;
    std::map<motor::Barra, std::shared_ptr<const motor::Datos>> prefijos;  // first bars -> their data
    // Generation workers share one data object: every table is read and written under this
    // lock, never held while a value is computed (fn may look other values up).
    std::mutex cerrojo;
};

// The laboratory's caches on D, attached empty on first use; any thread may call it.
CachesGen& caches(const motor::Datos& D);

// The value under q in a table of c, or nothing.
template <class Tabla, class Q>
std::optional<typename Tabla::mapped_type> hallar(CachesGen& c, const Tabla& tabla, const Q& q) {
    std::lock_guard guarda(c.cerrojo);
    if (auto it = tabla.find(q); it != tabla.end()) return it->second;
    return std::nullopt;
}

// Stores v under q and returns what the table holds there: two threads that computed the same
// value at once get the one stored first. A table holding `tope` values is emptied first.
template <class Tabla, class Q>
typename Tabla::mapped_type guardar(CachesGen& c, Tabla& tabla, Q&& q, typename Tabla::mapped_type v,
                                    std::size_t tope = std::numeric_limits<std::size_t>::max()) {
    std::lock_guard guarda(c.cerrojo);
    if (auto it = tabla.find(q); it != tabla.end()) return it->second;
    if (tabla.size() >= tope) tabla.clear();
    tabla.emplace(std::forward<Q>(q), v);
    return v;
}

// The value of fn() under `clave` on D, computed once per data object. A failure of fn
// reaches the caller and stores nothing. One key always holds one type.
template <class T, class F>
std::shared_ptr<const T> m(const motor::Datos& D, const ClaveMemo& clave, F&& fn) {
    auto& c = caches(D);
    auto tomar = [&](const CachesGen::Valor& v) {
        if (v.tipo != std::type_index(typeid(T))) throw std::logic_error("memo: tipo distinto para " + clave.nombre);
        return std::static_pointer_cast<const T>(v.dato);
    };
    if (auto v = hallar(c, c.mi, clave)) return tomar(*v);
    std::shared_ptr<const void> valor = std::make_shared<const T>(std::forward<F>(fn)());
    return tomar(guardar(c, c.mi, clave, CachesGen::Valor{std::type_index(typeid(T)), std::move(valor)}));
}

// Bytes the shared-series table of one data object may hold before it is emptied.
inline constexpr std::size_t PRESUPUESTO_SERIES = std::size_t{32} << 20;

// Like m, for series that genomes share through their parameters (an oscillator of one period,
// the highest high of one window). Mutation keeps asking for new parameters, so this table is
// bounded: it is emptied whole when the next value would pass PRESUPUESTO_SERIES.
template <class T, class F>
std::shared_ptr<const T> compartida(const motor::Datos& D, const ClaveMemo& clave, F&& fn) {
    auto& c = caches(D);
    auto tomar = [&](const CachesGen::Valor& v) {
        if (v.tipo != std::type_index(typeid(T))) throw std::logic_error("memo: tipo distinto para " + clave.nombre);
        return std::static_pointer_cast<const T>(v.dato);
    };
    if (auto v = hallar(c, c.ser, clave)) return tomar(*v);
    auto valor = std::make_shared<const T>(std::forward<F>(fn)());
    // About one series of doubles per vector the value holds; masks hold a bit a bar.
    const std::size_t barras = static_cast<std::size_t>(std::max<motor::Barra>(D.n, 1));
    const std::size_t bytes = std::is_same_v<T, motor::Senales>
                                  ? barras / 4 + 64
                                  : std::max<std::size_t>(1, sizeof(T) / sizeof(std::vector<double>)) * barras * sizeof(double);
    std::lock_guard guarda(c.cerrojo);  // fn or another thread may have filled (or emptied) the table
    if (auto it = c.ser.find(clave); it != c.ser.end()) return tomar(it->second);
    if (c.bytes_ser + bytes > PRESUPUESTO_SERIES) {
        c.ser.clear();
        c.bytes_ser = 0;
    }
    c.ser.emplace(clave, CachesGen::Valor{std::type_index(typeid(T)), valor});
    c.bytes_ser += bytes;
    return valor;
}

}  // namespace generador

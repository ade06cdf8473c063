#pragma once
// What the laboratory keeps on an engine data object: its memo of indicators, the New-York
// day and session end of every bar, and its entry masks. They live and die with the object,
// so a data object built from other candles never sees results of these.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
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

// A table bounded by the bytes its values take: storing a value that would pass the budget
// lets the least recently used values go first. A value larger than the whole budget still
// stays, alone. Not locked itself: whoever shares it holds cerrojo() around each call. Each
// table has its own lock, so the workers looking up masks do not queue behind those looking
// up series.
template <class K, class V>
class TablaLRU {
    struct Nodo {
        V valor;
        std::size_t bytes;
        typename std::list<K>::iterator uso;
    };

public:
    using key_type = K;
    using mapped_type = V;

    // The value under k, now the most recently used; nothing when absent.
    std::optional<V> hallar(const K& k) {
        const auto it = mapa_.find(k);
        if (it == mapa_.end()) return std::nullopt;
        uso_.splice(uso_.end(), uso_, it->second.uso);
        return it->second.valor;
    }
    // Stores v under k unless k is held (then the value held stays); returns the value held.
    V guardar(const K& k, V v, std::size_t bytes, std::size_t presupuesto) {
        if (const auto it = mapa_.find(k); it != mapa_.end()) return it->second.valor;
        while (!uso_.empty() && bytes_ + bytes > presupuesto) {
            const auto viejo = mapa_.find(uso_.front());
            bytes_ -= viejo->second.bytes;
            mapa_.erase(viejo);
            uso_.pop_front();
        }
        uso_.push_back(k);
        mapa_.emplace(k, Nodo{v, bytes, std::prev(uso_.end())});
        bytes_ += bytes;
        return v;
    }
    std::size_t size() const { return mapa_.size(); }
    bool empty() const { return mapa_.empty(); }
    std::mutex& cerrojo() const { return cerrojo_; }
    std::size_t bytes() const { return bytes_; }
    // The keys in their order, for tests.
    std::vector<K> claves() const {
        std::vector<K> r;
        r.reserve(mapa_.size());
        for (const auto& [k, nodo] : mapa_) r.push_back(k);
        return r;
    }

private:
    std::map<K, Nodo> mapa_;
    std::list<K> uso_;  // every key once, least recently used first
    std::size_t bytes_ = 0;
    mutable std::mutex cerrojo_;
};

using TablaMascaras = TablaLRU<std::string, std::shared_ptr<const motor::Mascara>>;

// A memoised value of any type, with the type it was stored as.
struct ValorMemo {
    std::type_index tipo;
    std::shared_ptr<const void> dato;
};

struct CachesGen : motor::Anexo {
    using Valor = ValorMemo;
    // Few values per object: the New-York clock, the daily candles, span tables by size.
    std::map<ClaveMemo, Valor> mi;
    // Entry masks, signal events and filter masks are shared by every genome that carries the
    // same genes; mutation keeps making new ones, so each table is bounded in bytes.
    TablaLRU<ClaveMascara, std::shared_ptr<const motor::Mascara>> masc;
    std::shared_ptr<const std::vector<std::int64_t>> dia;  // New-York day of every bar
    std::shared_ptr<const std::vector<std::int64_t>> fs;   // last bar of that day
    std::map<std::string, std::shared_ptr<const Superior>> sup;      // higher frame -> its candles
    TablaMascaras fsup;                                              // gene text -> mapped mask
    TablaLRU<ClaveMemo, std::shared_ptr<const motor::Mascara>> sen;  // (family|side, p)
    TablaMascaras fil;                                               // gene text
    // Series shared through their parameters (`compartida`).
    TablaLRU<ClaveMemo, ValorMemo> ser;
    // Data objects of the first bars (`prefijo`), each with caches of its own: a study that
    // runs many segment ends makes one per end, so the table is bounded in bytes.
    TablaLRU<motor::Barra, std::shared_ptr<const motor::Datos>> prefijos;
    // Generation workers share one data object: every table is read and written under this
    // lock (the bounded tables under their own), never held while a value is computed (fn
    // may look other values up).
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
// value at once get the one stored first.
template <class Tabla, class Q>
typename Tabla::mapped_type guardar(CachesGen& c, Tabla& tabla, Q&& q, typename Tabla::mapped_type v) {
    std::lock_guard guarda(c.cerrojo);
    if (auto it = tabla.find(q); it != tabla.end()) return it->second;
    tabla.emplace(std::forward<Q>(q), v);
    return v;
}

// The same for a table bounded in bytes; a lookup marks the value as the most recently used.
template <class K, class V, class Q>
std::optional<V> hallar(CachesGen&, TablaLRU<K, V>& tabla, const Q& q) {
    std::lock_guard guarda(tabla.cerrojo());
    return tabla.hallar(q);
}
template <class K, class V>
V guardar(CachesGen&, TablaLRU<K, V>& tabla, const K& q, V v, std::size_t bytes, std::size_t presupuesto) {
    std::lock_guard guarda(tabla.cerrojo());
    return tabla.guardar(q, std::move(v), bytes, presupuesto);
}

// Bytes each mask table (entry masks, signal events, filter masks, higher-frame filter masks)
// may hold on one data object.
inline constexpr std::size_t PRESUPUESTO_MASCARAS = std::size_t{8} << 20;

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

// Bytes the shared-series table of one data object may hold: a 64th of the machine's
// physical memory, never below 32 MiB nor above 64 MiB. A population's series fit well
// inside: on ten years of hours a larger table ran no faster and only grew a long run's
// memory, a smaller one recomputed enough to run slower. A run keeps two data objects per
// market (selection and whole history).
inline constexpr std::size_t PRESUPUESTO_SERIES_MINIMO = std::size_t{32} << 20;
inline constexpr std::size_t PRESUPUESTO_SERIES_MAXIMO = std::size_t{64} << 20;
std::size_t presupuesto_series();

// Bytes a shared value of type T takes on D: about one series of doubles per vector the value
// holds; masks hold a bit a bar.
template <class T>
std::size_t bytes_compartida(const motor::Datos& D) {
    const std::size_t barras = static_cast<std::size_t>(std::max<motor::Barra>(D.n, 1));
    if constexpr (std::is_same_v<T, motor::Senales>) return barras / 4 + 64;
    if constexpr (std::is_same_v<T, motor::Mascara>) return barras / 8 + 64;
    return std::max<std::size_t>(1, sizeof(T) / sizeof(std::vector<double>)) * barras * sizeof(double);
}

// Looks up a shared value, marking it as the most recently used; nothing when absent.
std::optional<CachesGen::Valor> hallar_compartida(CachesGen& c, const ClaveMemo& clave);
// Stores a shared value of `bytes` bytes unless the key is already held, evicting the least
// recently used values while the table would pass `presupuesto`; returns the value held.
CachesGen::Valor guardar_compartida(CachesGen& c, const ClaveMemo& clave, CachesGen::Valor v, std::size_t bytes,
                                    std::size_t presupuesto);

// Like m, for series that genomes share through their parameters (an oscillator of one period,
// the highest high of one window). Mutation keeps asking for new parameters, so this table is
// bounded by presupuesto_series(): the least recently used values leave first.
template <class T, class F>
std::shared_ptr<const T> compartida(const motor::Datos& D, const ClaveMemo& clave, F&& fn) {
    auto& c = caches(D);
    auto tomar = [&](const CachesGen::Valor& v) {
        if (v.tipo != std::type_index(typeid(T))) throw std::logic_error("memo: tipo distinto para " + clave.nombre);
        return std::static_pointer_cast<const T>(v.dato);
    };
    if (auto v = hallar_compartida(c, clave)) return tomar(*v);
    // Computed outside the lock: fn may look other values up, and other workers go on meanwhile.
    std::shared_ptr<const void> valor = std::make_shared<const T>(std::forward<F>(fn)());
    return tomar(guardar_compartida(c, clave, CachesGen::Valor{std::type_index(typeid(T)), std::move(valor)},
                                    bytes_compartida<T>(D), presupuesto_series()));
}

}  // namespace generador

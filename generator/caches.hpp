#pragma once
// What the laboratory keeps on an engine data object: its memo of indicators, the New-York
// day and session end of every bar, and its entry masks. They live and die with the object,
// so a data object built from other candles never sees results of these.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/datos.hpp"
#include "engine/mascara.hpp"
#include "engine/velas.hpp"

namespace generador {

// Key of the memo: a name and its numbers, ("st", 10, 3.0) as {"st", {10, 3}}.
struct ClaveMemo {
    std::string nombre;
    std::vector<double> numeros;
    auto operator<=>(const ClaveMemo&) const = default;
    bool operator==(const ClaveMemo&) const = default;
};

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
};

// The laboratory's caches on D, attached empty on first use.
CachesGen& caches(const motor::Datos& D);

// The value of fn() under `clave` on D, computed once per data object. A failure of fn
// reaches the caller and stores nothing. One key always holds one type.
template <class T, class F>
std::shared_ptr<const T> m(const motor::Datos& D, const ClaveMemo& clave, F&& fn) {
    auto& mi = caches(D).mi;
    if (auto it = mi.find(clave); it != mi.end()) {
        if (it->second.tipo != std::type_index(typeid(T))) throw std::logic_error("memo: tipo distinto para " + clave.nombre);
        return std::static_pointer_cast<const T>(it->second.dato);
    }
    auto valor = std::make_shared<const T>(std::forward<F>(fn)());
    mi.emplace(clave, CachesGen::Valor{std::type_index(typeid(T)), valor});
    return valor;
}

}  // namespace generador

#include "common/entradas.hpp"

#include <map>
#include <mutex>

namespace comun {

namespace {
std::mutex& cerrojo() {
    static std::mutex m;
    return m;
}
std::map<std::string, EntradaTarea>& tabla() {
    static std::map<std::string, EntradaTarea> t;
    return t;
}
}  // namespace

void registrar_entrada(const std::string& nombre, EntradaTarea entrada) {
    std::lock_guard lock(cerrojo());
    tabla()[nombre] = std::move(entrada);
}

const EntradaTarea* buscar_entrada(const std::string& nombre) {
    std::lock_guard lock(cerrojo());
    auto it = tabla().find(nombre);
    return it == tabla().end() ? nullptr : &it->second;
}

std::vector<std::string> nombres_entradas() {
    std::lock_guard lock(cerrojo());
    std::vector<std::string> r;
    for (const auto& [nombre, entrada] : tabla()) r.push_back(nombre);
    return r;
}

}  // namespace comun

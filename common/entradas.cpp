#include "common/entradas.hpp"

#include <map>
#include <mutex>

#include "common/procesos.hpp"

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
    // Every task watches the parent it was tied to and its data folder, whichever host runs it.
    tabla()[nombre] = [entrada = std::move(entrada)](const std::vector<std::string>& argumentos) {
        vigilar_tarea();
        return entrada(argumentos);
    };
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

/*
 * Fills in missing equity curves one entry at a time. It works from a snapshot of the bank, runs
 * each strategy without holding the bank's locks, then takes them briefly to store the result in a
 * freshly read bank.
 */
#include "generator/banco/rellenar.hpp"

#include <exception>
#include <mutex>
#include <vector>

#include "generator/banco/almacen.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/preparar.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace {

bool sin_curva(const Json& e) {
    auto it = e.find("curva");
    return it == e.end() || it->is_null() || (it->is_array() && it->empty());
}

}  // namespace

int rellenar_curvas() noexcept {
    int guardadas = 0;
    try {
        std::vector<Json> faltan;
        for (const Json& e : leer_banco())
            if (e.is_object() && sin_curva(e)) faltan.push_back(e);
        for (const Json& e : faltan) {
            Json cv;
            // One strategy that cannot be run is skipped and the others go on. The laboratory's
            // lock ends with this block, before the bank's locks are taken.
            try {
                // The laboratory is shared with the server's request threads.
                std::lock_guard lab_cerrojo(CERROJO());
                Preparada p = preparar(e);
                const auto ops = p.lab->correr(p.c, p.mb, p.seg.t0, p.seg.tr);
                cv = curva(medibles(ops));
            } catch (const std::exception&) {
                continue;
            }
            std::lock_guard cerrojo(CERROJO_R());
            auto candado = tareas::candado(BANCO());
            // The bank may have changed during the run, so it is read again; writing back the
            // snapshot would undo those changes.
            Json banco = leer(BANCO(), Json::array());
            if (!banco.is_array()) continue;
            const Json& id = comun::en(e, "id");
            for (Json& b : banco) {
                if (!b.is_object() || comun::en(b, "id") != id) continue;
                // Someone else stored a curve meanwhile, and theirs is kept.
                if (!sin_curva(b)) break;
                b["curva"] = cv;
                // Saved after each curve, so an interrupted pass keeps what it has finished.
                escribir_banco(banco);
                ++guardadas;
                break;
            }
        }
    } catch (...) {
        // The rest waits for the next start; nothing may leave the thread.
    }
    return guardadas;
}

}  // namespace generador

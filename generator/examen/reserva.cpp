/*
 * Runs a bank strategy's single attempt on the reserve in two phases. First conceder checks the
 * limits and records the attempt under the locks, handing back a copy of the bank entry. Then
 * reserva prepares that copy, has the laboratory confirm it and stores the outcome, with
 * conceder's locks already released.
 */
#include "generator/examen/reserva.hpp"

#include <mutex>
#include <optional>

#include "common/errores.hpp"
#include "common/formato.hpp"
#include "engine/constantes.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/lab/preparar.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace {

// Counts the month's attempts and spends one: the status key and "reserva_pedida". The entry
// as read then, or nothing when the attempt is refused.
std::optional<Json> conceder(const std::string& ident, std::chrono::system_clock::time_point t) {
    std::lock_guard cerrojo(CERROJO_R());
    auto candado = tareas::candado(BANCO());
    const auto ruta_estado = ESTADO();
    Json est = leer_para_reescribir(ruta_estado, Json::object());
    if (!est.is_object())
        throw comun::ErrorArchivo(comun::formato(textos::ESTADO_NO_REGISTRO, ruta_estado.string().c_str()));
    Json banco = leer_banco_para_reescribir();
    const int usados = intentos_usados(t);
    const Json& b = entrada_de(banco, ident);
    // A refusal returns before the first write.
    if (usados >= INTENTOS_RESERVA || comun::verdad(comun::valor_o(b, "reserva", nullptr))) return std::nullopt;
    est["intentos_reserva"] = usados + 1;
    // The count reaches disk first, so a failure in the next write still leaves the attempt spent.
    escribir(ruta_estado, est);
    guardar_resultado_bajo_cerrojo(ident, "reserva_pedida", hora_local(t));
    return b;
}

}  // namespace

void reserva(const std::string& ident, const Ahora& ahora) {
    const std::optional<Json> b = conceder(ident, ahora_de(ahora));
    if (!b) return;
    const Preparada p = preparar(*b);
    // Set before confirmar, so that its row goes to the reserve's own log.
    motor::fijar_REGISTRO(BASE() / "reserva.jsonl");
    const Json r = p.lab->confirmar(Json{{"c", p.c}, {"ciegas", comun::en(*b, "ciegas")}});
    const Json& q = comun::en(r, "confirmacion");
    Json registro = Json::object();
    // The clock is read again after the run, so this can be later than "reserva_pedida".
    registro["hora"] = hora_local(ahora_de(ahora));
    registro["aprobada"] = comun::en(r, "aprobada");
    for (const char* k : {"reserva", "doble", "mercado", "p", "desde"}) registro[k] = comun::en(q, k);
    guardar_en_ambos(ident, "reserva", registro);
}

}  // namespace generador

/*
 * Runs the post-exam of one strategy and stores its outcome under "estres". postexamen exports the
 * rules, reads the strategy's detail, lets registro_estres condense it, stores the record and says
 * a line. An exception on that way ends in registro_estres_error instead, stored under the same
 * key with the verdict "error".
 */
#include "generator/examen/postexamen.hpp"

#include <cstdio>
#include <exception>

#include "common/errores.hpp"
#include "common/fallos.hpp"
#include "common/formato.hpp"
#include "common/plataforma.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/examen/detalle.hpp"
#include "generator/examen/exportar_reglas.hpp"

namespace generador {

namespace {

// The "pasa" of one trial; null when the trial is absent or empty or has no "pasa".
Json pasa_de(const Json& estres, const char* prueba) {
    // Absent and empty trials give null, which keeps "not tried" apart from a false "pasa"; a
    // filled value that is not a record throws.
    const Json v = comun::valor_o(estres, prueba, nullptr);
    if (!comun::verdad(v)) return nullptr;
    if (!v.is_object()) throw comun::ErrorValor(std::string("la prueba '") + prueba + "' no es un registro");
    return comun::valor_o(v, "pasa", nullptr);
}

bool sensibilidad_pasa(const Json& estres) {
    const Json lista = comun::valor_o(estres, "sensibilidad", nullptr);
    // Unlike the other trials, an absent or empty list counts as passed. Otherwise one entry that
    // fails is enough for false, and an entry without "pasa" throws.
    if (!comun::verdad(lista)) return true;
    if (!lista.is_array()) throw comun::ErrorValor("'sensibilidad' no es una lista");
    for (const Json& s : lista)
        if (!comun::verdad(comun::en(s, "pasa"))) return false;
    return true;
}

}  // namespace

void decir_salida(const std::string& linea) {
    std::fputs(linea.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed at once, so the line is not held in the buffer when output goes to a file or pipe.
    std::fflush(stdout);
}

std::string hora_linea(std::chrono::system_clock::time_point t) {
    return comun::hora_local_texto(std::chrono::system_clock::to_time_t(t), "%d/%m %H:%M");
}

Json registro_estres(const Json& estres, const Json& exportada, const Json& lectura, const std::string& hora) {
    // A null stress result becomes an empty object: verdict, failures and four trials are then
    // null, and sensibilidad is true.
    const Json e = comun::verdad(estres) ? estres : Json::object();
    Json pruebas = Json::object();
    for (const char* prueba : {"fuera", "costes", "sin_mejores", "racha"}) pruebas[prueba] = pasa_de(e, prueba);
    pruebas["sensibilidad"] = sensibilidad_pasa(e);
    Json r = Json::object();
    r["hora"] = hora;
    r["veredicto"] = comun::valor_o(e, "veredicto", nullptr);
    r["fallos"] = comun::valor_o(e, "fallos", nullptr);
    r["exportada"] = exportada;
    r["lectura"] = lectura;
    r["pruebas"] = std::move(pruebas);
    return r;
}

Json registro_estres_error(const std::string& hora, const std::string& fallo) {
    return Json{{"hora", hora}, {"veredicto", "error"}, {"error", comun::cortar_utf8(fallo, CORTE_FALLO)}};
}

void postexamen(const std::string& ident, const Ahora& ahora, const Decir& decir) {
    // With no `decir` given, the reference keeps the temporary standard-output one alive until the
    // function ends.
    const Decir& di = decir ? decir : Decir(decir_salida);
    try {
        // The export comes first: its rule file carries the stress record stored before this one.
        const std::optional<Json> exportada = exportar(ident);
        // No export, because the identifier is malformed or unknown, is not a failure here; the
        // path is just null.
        const Json ruta = exportada ? comun::valor_o(*exportada, "ruta", nullptr) : Json(nullptr);
        const Json entrada = detalle(ident);
        // Thrown into the handler below, so an absent strategy is also reported and recorded as an
        // error.
        if (entrada.is_null()) throw ErrorEstrategiaAusente(ident);
        const Json& d = comun::en(entrada, "detalle");
        const Json registro = registro_estres(comun::valor_o(d, "estres", nullptr), ruta,
                                              comun::valor_o(d, "lectura", nullptr), hora_local(ahora_de(ahora)));
        // Stored before it is said, so the success line appears only once the record is saved.
        guardar_resultado(ident, "estres", registro);
        di(comun::formato(textos::LINEA_ESTRES, hora_linea(ahora_de(ahora)).c_str(), ident.c_str(),
                          comun::forma_texto(registro["veredicto"]).c_str()));
    } catch (...) {
        const std::string fallo = comun::texto_fallo(std::current_exception());
        di(comun::formato(textos::LINEA_ERROR_ESTRES, hora_linea(ahora_de(ahora)).c_str(), ident.c_str(),
                          fallo.c_str()));
        // A failure to store this record is not caught and reaches the caller.
        guardar_resultado(ident, "estres", registro_estres_error(hora_local(ahora_de(ahora)), fallo));
    }
}

}  // namespace generador

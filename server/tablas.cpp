// The route table, the action table and the dispatcher; the page and icon routes.
#include <array>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "paths/rutas.hpp"
#include "server/directo.hpp"
#include "server/ficha.hpp"
#include "server/listas.hpp"
#include "server/operaciones.hpp"
#include "server/acciones_gen.hpp"
#include "server/acciones_usuario.hpp"
#include "server/origenes.hpp"
#include "server/rutas_estado.hpp"
#include "server/servidor.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

// Ties request paths and action names to the functions that answer them. The running server takes
// the route table through marco(), whose action hook leads to the dispatcher at the end; that one
// looks the name up in the action table and hands the whole request object to the matching
// function. The small handlers at the top serve the page, its icon and the candidate list, reading
// page and icon through one resource loader that throws when a file is absent.
std::string recurso(const char* nombre) {
    auto t = comun::leer_texto(rutas::RECURSOS() / nombre);
    if (!t) throw comun::ErrorArchivo(std::string("falta el recurso ") + nombre);
    return *t;
}

// Puts the server token in place of each marker in the page, so preparar() must have set the token
// before the first request.
Respuesta pagina(const Peticion&) {
    auto html = recurso("index.html");
    const std::string marca = "__TOKEN__";
    // The search resumes after the inserted token, not at its start: the token file may hold any
    // text, and one containing the marker would otherwise be replaced without end.
    for (auto p = html.find(marca); p != std::string::npos; p = html.find(marca, p + TOKEN().size()))
        html.replace(p, marca.size(), TOKEN());
    return {200, textos::TIPO_HTML, html};
}

Respuesta icono(const Peticion&) { return {200, textos::TIPO_PNG, recurso("icono.png")}; }

// Calls a function the host supplies; iniciar() refuses to start while it is empty, so no check is
// made here.
Respuesta candidatas(const Peticion&) {
    return {200, textos::TIPO_JSON, comun::escribir_json(VECINOS().candidatas(), comun::EstiloJson::respuesta())};
}

}  // namespace

// The routes in the order the page knows them. The token column guards the GETs that start
// work or write files.
std::span<const Ruta> RUTAS() {
    // Static, because the returned span only points at the rows. The size must follow the row
    // count: an extra row does not compile, while a missing one leaves a blank entry at the end.
    static const std::array<Ruta, 26> tabla{{
        {"/", false, pagina},
        {"/icono.png", false, icono},
        {"/favicon.ico", false, icono},
        {"/api/catalogo", false, ruta_catalogo},
        {"/api/estado", false, ruta_estado},
        {"/api/detalle", true, ruta_detalle},
        {"/api/estrategia", false, ruta_estrategia},
        {"/api/mt5", true, ruta_mt5},
        {"/api/exportar", true, ruta_exportar},
        {"/api/montecarlo", true, ruta_montecarlo},
        {"/api/fondeo_directo", true, ruta_fondeo_directo},
        {"/api/fondeo_detalle", true, ruta_fondeo_detalle},
        {"/api/mt5_estado", false, mt5_estado},
        {"/api/corredor_probar", true, corredor_probar},
        {"/api/corredor_buscar", true, corredor_buscar},
        {"/api/buscar_mercado", true, buscar_mercado},
        {"/api/fondeo_reglas", false, ruta_fondeo_reglas},
        {"/api/fondeo", true, ruta_fondeo},
        {"/api/carteras", false, ruta_carteras},
        {"/api/cartera", false, ruta_cartera},
        {"/api/candidatas", false, candidatas},
        {"/api/flujos", false, ruta_flujos},
        {"/api/pro", false, ruta_pro},
        {"/api/pro_informe", false, ruta_pro_informe},
        {"/api/reto", false, ruta_reto},
        {"/ficha", true, ruta_ficha},
    }};
    return tabla;
}

// The actions in the order the page knows them; the dispatcher answers "Acción desconocida."
// for a name not in the table.
std::span<const FilaAccion> ACCIONES() {
    // The same size rule holds here; a blank entry would have no function to call, a case the
    // dispatcher answers as an unknown action.
    static const std::array<FilaAccion, 27> tabla{{
        {"iniciar", iniciar_generador},
        {"parar", parar},
        {"examen", examen},
        {"reserva", reserva},
        {"pro", pro},
        {"flujo_guardar", flujo_guardar},
        {"editor_probar", editor_probar},
        {"editor_guardar", editor_guardar},
        {"cartera_construir", cartera_construir},
        {"cartera_borrar", cartera_borrar},
        {"flujo_lanzar", flujo_lanzar},
        {"flujo_parar", flujo_parar},
        {"flujo_borrar", flujo_borrar},
        {"reto_anadir", reto_anadir},
        {"reto_borrar", reto_borrar},
        {"mt5_instalar_script", mt5_instalar_script},
        {"mt5_importar", mt5_importar},
        {"corredor_descargar", corredor_descargar},
        {"fondeo_directo_crear", fondeo_directo_crear},
        {"fondeo_directo_borrar", fondeo_directo_borrar},
        {"fondeo_reglas_guardar", fondeo_reglas_guardar},
        {"fondeo_reglas_restaurar", fondeo_reglas_restaurar},
        {"ajustes", ajustes},
        {"descargar", descargar},
        {"recargar_mercados", recargar_mercados},
        {"salir", salir},
        {"vaciar", vaciar},
    }};
    return tabla;
}

// Looks through the table in order and runs the first row with that name, so a later duplicate
// would never be reached. Failures thrown by an action pass through to the caller.
Resultado accion(const Json& d, std::span<const FilaAccion> tabla) {
    if (!d.is_object()) throw comun::ErrorValor("la acción no es un objeto JSON");
    auto it = d.find("accion");
    // A missing or non-text name is an ordinary negative answer; only a request that is not an
    // object throws.
    if (it == d.end() || !it->is_string()) return {false, textos::DESCONOCIDA};
    const auto& nombre = it->get_ref<const std::string&>();
    for (const auto& fila : tabla)
        if (fila.nombre == nombre) return fila.hacer ? fila.hacer(d) : Resultado{false, textos::DESCONOCIDA};
    return {false, textos::DESCONOCIDA};
}

}  // namespace servidor

// Actions on the live challenges file and on the funding rule file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>

#include "challenge/plantillas.hpp"
#include "challenge/reglas.hpp"
#include "common/errores.hpp"
#include "common/formato.hpp"
#include "common/texto.hpp"
#include "generator/banco/almacen.hpp"
#include "server/directo.hpp"
#include "server/estado.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

// Only the server writes the live challenges file: this lock makes each change one step.
std::mutex& CERROJO_RETOS() {
    // Created on first use, which the language makes safe between threads.
    static std::mutex m;
    return m;
}

constexpr const char* CLAVES_COPIA[] = {"id", "clase", "mercado", "tf", "lado", "gen", "tamano", "riesgo_pct", "cartera"};

std::string texto_de(const Json& v) { return v.is_string() ? v.get<std::string>() : comun::forma_texto(v); }

std::string texto_en(const Json& d, const char* clave) { return texto_de(comun::valor_o(d, clave, "")); }

// The challenges as stored; nothing when the file exists but is no list, which is never replaced.
std::optional<Json> leer_retos() {
    // An absent file counts as an empty list, but a damaged one gives nullopt, so callers must
    // stop before writing or they would overwrite what is still there.
    auto leida = comun::leer_archivo_json(RETOS());
    if (leida.estado == comun::EstadoLectura::ausente) return Json::array();
    if (leida.estado == comun::EstadoLectura::danado || !leida.valor.is_array()) return std::nullopt;
    return leida.valor;
}

Resultado retos_danados() { return {false, comun::formato(textos::RETOS_DANADO, RETOS().string().c_str())}; }

// 4 bytes of the system's cryptographic random source as 8 lower-case hexadecimal digits.
std::string rid_nuevo() {
    unsigned char b[4];
    // Throwing here keeps a challenge from being stored with an identifier made of uninitialised
    // bytes.
    if (::getentropy(b, sizeof b) != 0) throw comun::ErrorArchivo("no se pudo leer el azar del sistema");
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (auto c : b) {
        // High half first: the byte 0xa7 becomes "a7".
        r += hex[c >> 4];
        r += hex[c & 15];
    }
    return r;
}

// The request's size multiplier: a funding multiplier, else 1.0 (also when it does not convert).
double multiplicador(const Json& v) {
    if (!comun::verdad(v)) return 1.0;
    std::optional<double> x;
    if (v.is_boolean()) x = 1.0;
    if (v.is_number()) x = v.get<double>();
    if (v.is_string()) {
        const std::string t(comun::recortar(v.get_ref<const std::string&>()));
        // strtod also reads hexadecimal, which no one means by a multiplier.
        if (!t.empty() && t.find_first_of("xX") == std::string::npos) {
            char* fin = nullptr;
            const double leido = std::strtod(t.c_str(), &fin);
            // The whole text must have been read, so "2abc" is refused instead of passing as 2.
            if (fin == t.c_str() + t.size()) x = leido;
        }
    }
    // Only an exact member of the list is accepted, which also drops the infinities and NaN that
    // strtod can read unless the list holds them; NaN equals nothing, so it never matches.
    if (x && std::find(fondeo::MULTIPLICADORES.begin(), fondeo::MULTIPLICADORES.end(), *x) != fondeo::MULTIPLICADORES.end())
        return *x;
    return 1.0;
}

std::string fecha_local(double ahora) {
    const std::time_t t = static_cast<std::time_t>(ahora);
    std::tm local{};
    ::localtime_r(&t, &local);
    char b[32];
    std::strftime(b, sizeof b, "%d/%m/%Y", &local);
    return b;
}

}  // namespace

Resultado fondeo_directo_crear(const Json& d) {
    const std::string ident = texto_en(d, "estrategia");
    Json entrada;
    const auto banco = banco_leido();
    // The stored id is compared as JSON with a string, so an entry whose id is a number does not
    // match.
    for (const auto& e : *banco)
        if (e.is_object() && e.contains("id") && e["id"] == ident) {
            entrada = e;
            break;
        }
    if (entrada.is_null()) return {false, textos::ELIGE_DEL_BANCO};
    const Json regla = fondeo::regla_por_id(texto_en(d, "regla"));

    // Held from the read to the write. Otherwise two requests could read the same list and the
    // second write would lose the first one's change, or both could pass the limit check with one
    // place left.
    std::lock_guard l(CERROJO_RETOS());
    auto retos = leer_retos();
    if (!retos) return retos_danados();
    if (retos->size() >= MAX_RETOS) return {false, textos::MAX_RETOS};

    const double ahora = DIRECTO().reloj();
    // Cuts the clock to the start of its UTC day: 90000 s gives 1 × 86400 = 86400 s.
    const std::int64_t dia_s = static_cast<std::int64_t>(ahora / 86400) * 86400;
    Json copia = Json::object();
    // Copies the entry's values as they stand now, so a later change in the bank does not alter
    // the stored challenge. Keys the entry lacks are left out, not written as null.
    for (const char* k : CLAVES_COPIA)
        if (entrada.contains(k)) copia[k] = entrada[k];
    Json r = Json::object();
    r["rid"] = rid_nuevo();
    r["estrategia"] = entrada["id"];
    r["regla"] = comun::en(regla, "id");
    r["m"] = multiplicador(comun::valor_o(d, "m", nullptr));
    r["inicio_ns"] = dia_s * 1'000'000'000;
    r["inicio"] = fecha_local(ahora);
    r["copia"] = copia;
    // Nothing reaches the file until the record is complete, so a failure in the steps above
    // leaves the stored list as it was.
    retos->push_back(std::move(r));
    generador::escribir(RETOS(), *retos);
    return {true, comun::formato(textos::RETO_CREADO, ident.c_str(), texto_de(comun::en(regla, "nombre")).c_str())};
}

Resultado fondeo_directo_borrar(const Json& d) {
    const std::string rid = texto_en(d, "rid");
    std::lock_guard l(CERROJO_RETOS());
    auto retos = leer_retos();
    if (!retos) return retos_danados();
    Json quedan = Json::array();
    // Builds a new list without the matching records; if several shared the rid, all of them would
    // go.
    for (const auto& r : *retos)
        if (texto_de(comun::en(r, "rid")) != rid) quedan.push_back(r);
    generador::escribir(RETOS(), quedan);
    // A shorter list is the sign that something matched. When nothing did, the same records have
    // been written back and the reply says so.
    if (quedan.size() < retos->size()) return {true, textos::RETO_BORRADO};
    return {false, textos::RETO_NO_ENCONTRADO};
}

Resultado fondeo_reglas_guardar(const Json& d) {
    // Validation comes before any write, so a refused request leaves the stored rules alone and
    // returns the validator's message.
    const auto v = fondeo::validar_reglas(comun::valor_o(d, "reglas", nullptr));
    if (!v.ok()) return {false, v.mensaje};
    fondeo::guardar_reglas(v.reglas);
    std::set<std::string> empresas;
    // The set drops repeats, so three rules from two values of "empresa" are reported as 2 and 3.
    for (const auto& r : v.reglas) empresas.insert(texto_de(comun::valor_o(r, "empresa", nullptr)));
    return {true, comun::formato(textos::REGLAS_GUARDADAS, empresas.size(), v.reglas.size())};
}

Resultado fondeo_reglas_restaurar(const Json&) {
    // Saves the templates as the whole rule set, without merging in the current rules; the
    // request's content is ignored.
    fondeo::guardar_reglas(fondeo::PLANTILLAS());
    return {true, textos::REGLAS_RESTAURADAS};
}

}  // namespace servidor

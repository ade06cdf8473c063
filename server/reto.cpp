// The trade journal: adding and removing trades of `reto.json`.
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <mutex>

#include "common/errores.hpp"
#include "common/formato.hpp"
#include "common/numeros.hpp"
#include "common/texto.hpp"
#include "generator/banco/almacen.hpp"
#include "paths/rutas.hpp"
#include "server/acciones_usuario.hpp"
#include "server/sanear.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

constexpr std::array<const char*, 13> CAMPOS_RETO = {"fecha", "activo", "senal",  "lado",  "entrada",
                                                     "stop",  "objetivo", "salida", "R",   "plan",
                                                     "emocion", "nota",  "estrategia"};
// Fields stored as numbers or null; the other texts of a trade stay as text.
constexpr std::array<const char*, 5> PRECIOS = {"entrada", "stop", "objetivo", "salida", "R"};
constexpr std::size_t LARGO_TEXTO = 300;
constexpr std::size_t TRADES_RETO = 20;

std::filesystem::path RETO() { return rutas::USUARIO() / "reto.json"; }

// Only the server writes the journal: an in-process lock keeps two changes from losing one.
std::mutex& cerrojo_reto() {
    static std::mutex m;
    return m;
}

// The journal, or the refusal naming the file when it exists but is no list: rewriting it would
// lose the user's trades.
std::optional<Json> leer_reto(std::string& rechazo) {
    auto l = comun::leer_archivo_json(RETO());
    if (l.estado == comun::EstadoLectura::ausente) return Json::array();
    if (l.estado == comun::EstadoLectura::ok && l.valor.is_array()) return std::move(l.valor);
    rechazo = comun::formato(textos::RETO_DANADO, RETO().string().c_str());
    return std::nullopt;
}

// Eight hex digits from four random bytes: 0xA3 gives "a3", high half first. A signal may
// interrupt the call, which is then repeated; any other failure or a short read throws, so no id
// is built from unset bytes.
std::string id_nuevo() {
    unsigned char b[4];
    ssize_t n;
    do n = ::getrandom(b, sizeof b, 0);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof b)) throw comun::ErrorArchivo("no se pudo leer el azar del sistema");
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (auto c : b) {
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

// Any value is taken as text and cut to LARGO_TEXTO; an absent field gives an empty text.
std::string texto_campo(const Json& op, const char* k) {
    auto it = op.find(k);
    if (it == op.end()) return {};
    return std::string(comun::cortar(comun::forma_texto(*it), LARGO_TEXTO));
}

// A price: null when absent or blank, else the number its text spells with "," read as ".".
// False when it spells none.
bool precio(const Json& op, const char* k, Json& destino) {
    auto it = op.find(k);
    // Set before any return, so the text that reto_anadir put there earlier never survives as a
    // price.
    destino = nullptr;
    if (it == op.end()) return true;
    if (it->is_number()) {
        destino = it->get<double>();
        return true;
    }
    if (!it->is_string()) return false;
    std::string t = it->get<std::string>();
    if (comun::recortar(t).empty()) return true;
    // "1,25" becomes "1.25" and is stored as the number 1.25.
    std::replace(t.begin(), t.end(), ',', '.');
    const auto x = a_decimal(Json(t));
    if (!x) return false;
    destino = *x;
    return true;
}

// From 1 to 5, with 3 for an absent or empty value and for one that gives no whole number: 9 is
// stored as 5. A list or object with content throws.
long long emocion(const Json& op) {
    const Json v = comun::valor_o(op, "emocion", nullptr);
    if (!comun::verdad(v)) return 3;
    if (!v.is_number() && !v.is_string() && !v.is_boolean())
        throw comun::ErrorValor("«emocion» tiene que ser un número o un texto");
    return std::clamp(a_entero(v).value_or(3), 1LL, 5LL);
}

}  // namespace

Resultado reto_anadir(const Json& d) {
    const Json op = registro_de(d, "op");
    Json t = Json::object();
    // Every field goes in as text first; prices and "emocion" are then overwritten with their own
    // types, so this loop has to come before them.
    for (const char* k : CAMPOS_RETO) t[k] = texto_campo(op, k);
    t["id"] = id_nuevo();
    t["origen"] = "a mano";
    for (const char* k : PRECIOS)
        if (!precio(op, k, t[k])) return {false, std::string("«") + k + textos::NO_ES_NUMERO};
    const auto dado = [&](const char* k) { return t[k].is_number() && t[k].get<double>() != 0.0; };
    // R is worked out only when the user gave none, and a price of 0 counts as not given. Entry
    // 100, stop 95 and exit 110 give 10 / 5 = 2; a short with entry 100, stop 105 and exit 90
    // gives -10 / -5 = 2, so the side need not be read. Entry equal to stop would divide by zero
    // and leaves R null.
    if (t["R"].is_null() && dado("entrada") && dado("stop") && dado("salida")) {
        const double entrada = t["entrada"], stop = t["stop"], salida = t["salida"];
        if (entrada != stop) t["R"] = comun::redondear((salida - entrada) / (entrada - stop), 2);
    }
    t["emocion"] = emocion(op);

    // Held from the read to the write, so a change made by another request in between is not lost.
    // The trade is complete by now: a refused price or a thrown error has left the file untouched.
    std::lock_guard cerrojo(cerrojo_reto());
    std::string rechazo;
    auto reto = leer_reto(rechazo);
    if (!reto) return {false, rechazo};
    reto->push_back(std::move(t));
    generador::escribir(RETO(), *reto);
    const std::size_t n = reto->size();
    // The count includes the new trade: the 20th gets the usual message, the 21st is saved as well
    // but answered with the other one.
    if (n <= TRADES_RETO) return {true, comun::formato(textos::RETO_GUARDADA, n)};
    return {true, comun::formato(textos::RETO_GUARDADA_FUERA, n)};
}

Resultado reto_borrar(const Json& d) {
    const Json id = comun::valor_o(d, "id", nullptr);
    std::lock_guard cerrojo(cerrojo_reto());
    std::string rechazo;
    auto reto = leer_reto(rechazo);
    if (!reto) return {false, rechazo};
    // The list is rebuilt without the entries that carry the id, the rest in their order. With no
    // match the same trades are written back and the answer is a refusal.
    Json quedan = Json::array();
    for (const auto& t : *reto)
        if (comun::en(t, "id") != id) quedan.push_back(t);
    const bool borrada = quedan.size() < reto->size();
    generador::escribir(RETO(), quedan);
    return {borrada, borrada ? textos::RETO_BORRADA : textos::RETO_NO_ENCONTRADA};
}

}  // namespace servidor

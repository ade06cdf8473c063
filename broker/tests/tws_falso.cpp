/*
 * Plays the terminal's side of the protocol on a loopback port and records what the client sends.
 * One background thread serves a single client at a time through three phases: raw prefix, framed
 * version, framed messages. For a message it looks up the script registered under its number, runs
 * it and sends the bytes it returns. Test and thread share Estado under its mutex, and destroying
 * the fake joins the thread and then reports forbidden messages as test failures. The rest builds
 * the terminal's answers, reads requests back into structs and serves bars from a store.
 */
#include "broker/tests/tws_falso.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "testing/red.hpp"

namespace corredor::prueba {

namespace {

// The message numbers a client may send. Another number, or a first field that is not a number, is
// noted during the run and fails the test when the fake is destroyed.
constexpr int PERMITIDOS[] = {71, 81, 9, 20, 25};

// Each field is followed by a null, so an empty one still takes a byte and keeps its place: 71 and
// an empty field give 71, null, null.
std::string cuerpo_de(const Campos& campos) {
    std::string b;
    for (const auto& c : campos) {
        b += c;
        b += '\0';
    }
    return b;
}

// Undoes cuerpo_de. The final null closes the last field and does not open another; a body that
// lacks it still yields its remaining text as a field.
Campos partir(const std::string& cuerpo) {
    Campos r;
    std::size_t desde = 0;
    while (desde < cuerpo.size()) {
        const std::size_t fin = cuerpo.find('\0', desde);
        if (fin == std::string::npos) {
            r.push_back(cuerpo.substr(desde));
            break;
        }
        r.push_back(cuerpo.substr(desde, fin - desde));
        desde = fin + 1;
    }
    return r;
}

// One whole frame off the front of `b`, when it is there.
bool sacar(std::string& b, std::string& cuerpo) {
    // Until the whole frame has arrived the buffer stays untouched, so the caller can append more
    // and try again.
    if (b.size() < 4) return false;
    std::uint32_t n = 0;
    // Highest byte first. The cast matters where char is signed: a byte of 0x80 or more would
    // otherwise spread its sign over the upper bits.
    for (int k = 0; k < 4; ++k) n = (n << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(k)]);
    if (b.size() < 4 + static_cast<std::size_t>(n)) return false;
    cuerpo = b.substr(4, n);
    b.erase(0, 4 + static_cast<std::size_t>(n));
    return true;
}

void enviar_todo(int s, const std::string& bytes) {
    std::size_t hecho = 0;
    while (hecho < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // the client has closed into an error return instead of a SIGPIPE that would end the test
        // program; the rest is then dropped.
        const auto n = ::send(s, bytes.data() + hecho, bytes.size() - hecho, MSG_NOSIGNAL);
        if (n <= 0) return;
        hecho += static_cast<std::size_t>(n);
    }
}

// Fixed notation with six decimals, so 0 becomes 0.000000; corto below gives the shortest form
// instead.
std::string texto(double x) {
    std::string t = std::to_string(x);
    return t;
}

}  // namespace

// What the test's thread and the server thread share. The mutex covers the settings, the records
// and the counters; parar is atomic because the loop reads it without the lock, and the socket is
// opened before the thread starts.
struct TwsFalso::Estado {
    mutable std::mutex m;
    mutable std::condition_variable cambio;
    std::string version = "176";
    bool mudo = false;
    std::map<int, Guion> guiones;
    // Raw pieces in order of arrival: the four prefix bytes, the version text, then the message
    // bodies. The list of mensajes below holds only the bodies, split into fields.
    std::vector<std::string> recibido;
    std::vector<Campos> mensajes;
    std::vector<std::string> prohibidos;
    int conexiones = 0;
    // Counts connections ended from the client's side; one closed by a script does not add to it.
    int cierres_cliente = 0;
    std::atomic<bool> parar{false};
    int escucha = -1;
    std::thread hilo;
};

TwsFalso::TwsFalso() : e_(std::make_shared<Estado>()) {
    e_->escucha = ::socket(AF_INET, SOCK_STREAM, 0);
    if (e_->escucha < 0) throw std::runtime_error("socket");
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, and getsockname reads the choice back into d, so
    // fakes running at once do not collide.
    d.sin_port = 0;
    socklen_t largo = sizeof d;
    if (::bind(e_->escucha, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 ||
        ::getsockname(e_->escucha, reinterpret_cast<sockaddr*>(&d), &largo) != 0 || ::listen(e_->escucha, 8) != 0) {
        ::close(e_->escucha);
        throw std::runtime_error("el TWS falso no puede escuchar");
    }
    puerto_ = ntohs(d.sin_port);
    // Started last, since the loop uses the listening socket at once. A client that connects
    // before the loop runs waits in the queue opened by listen.
    e_->hilo = std::thread([this] { correr(); });
}

TwsFalso::~TwsFalso() {
    // The loop looks at this flag at least once per 20 ms poll when idle. Joining comes before
    // closing the socket and reading prohibidos, as the thread uses both.
    e_->parar = true;
    if (e_->hilo.joinable()) e_->hilo.join();
    ::close(e_->escucha);
    for (const auto& p : e_->prohibidos) ADD_FAILURE() << "el TWS falso recibió un mensaje fuera de la lista: " << p;
}

// Read at the moment the greeting is answered, so it must be set before the client connects.
void TwsFalso::version(std::string texto) {
    std::lock_guard l(e_->m);
    e_->version = std::move(texto);
}

// The connection is still accepted and stays open, but the version frame gets no reply, which
// leaves the client waiting.
void TwsFalso::saludo_mudo() {
    std::lock_guard l(e_->m);
    e_->mudo = true;
}

// Replaces an earlier script for the same number and applies from the next message on. One set for
// 71 also takes the place of the normal connection answer.
void TwsFalso::al_recibir(int id, Guion guion) {
    std::lock_guard l(e_->m);
    e_->guiones[id] = std::move(guion);
}

std::vector<std::string> TwsFalso::recibido() const {
    std::lock_guard l(e_->m);
    return e_->recibido;
}

std::vector<Campos> TwsFalso::mensajes() const {
    std::lock_guard l(e_->m);
    return e_->mensajes;
}

std::vector<Campos> TwsFalso::mensajes(int id) const {
    std::vector<Campos> r;
    // Works on the copy returned by mensajes(), so the lock is not held while filtering.
    for (auto& m : mensajes())
        if (!m.empty() && m[0] == std::to_string(id)) r.push_back(m);
    return r;
}

int TwsFalso::conexiones() const {
    std::lock_guard l(e_->m);
    return e_->conexiones;
}

// The count runs from the creation of the fake, so n is a total. Returns at once when it has been
// reached already, and false when the time runs out first.
bool TwsFalso::esperar_cierres(int n, std::chrono::milliseconds espera) const {
    std::unique_lock l(e_->m);
    return e_->cambio.wait_for(l, espera, [&] { return e_->cierres_cliente >= n; });
}

void TwsFalso::correr() {
    Estado& e = *e_;
    int cliente = -1;
    // The prefix is four bare bytes with no length, while the version and the messages are framed;
    // that is why the first phase counts bytes and the other two use sacar.
    enum class Fase { prefijo, version, mensajes } fase = Fase::prefijo;
    std::string entrada;
    // Drops the client and goes back to listening. Waiters are woken either way, but only a
    // closure by the client moves the count they look at.
    const auto soltar = [&](bool por_cliente) {
        ::close(cliente);
        cliente = -1;
        std::lock_guard l(e.m);
        if (por_cliente) ++e.cierres_cliente;
        e.cambio.notify_all();
    };
    while (!e.parar) {
        pollfd p{};
        // While a client is connected the listening socket is not polled, so a second one waits in
        // the queue until the first is gone.
        p.fd = cliente >= 0 ? cliente : e.escucha;
        p.events = POLLIN;
        // The short timeout is what lets the loop notice parar when no data comes.
        if (::poll(&p, 1, 20) <= 0) continue;
        if (cliente < 0) {
            cliente = ::accept(e.escucha, nullptr, nullptr);
            if (cliente < 0) continue;
            fase = Fase::prefijo;
            // Bytes left over from the previous client would otherwise be taken for the new one's
            // prefix.
            entrada.clear();
            std::lock_guard l(e.m);
            ++e.conexiones;
            continue;
        }
        char bloque[65536];
        const auto n = ::recv(cliente, bloque, sizeof bloque, 0);
        // Zero is an orderly close and a negative value an error; both count as the client
        // leaving.
        if (n <= 0) {
            soltar(true);
            continue;
        }
        entrada.append(bloque, static_cast<std::size_t>(n));
        // One recv may bring several frames or a piece of one. The loop goes on as long as a step
        // consumed something, and stops if a script closed the connection.
        for (bool sigue = true; sigue && cliente >= 0;) {
            sigue = false;
            std::string cuerpo;
            if (fase == Fase::prefijo && entrada.size() >= 4) {
                std::lock_guard l(e.m);
                e.recibido.push_back(entrada.substr(0, 4));
                entrada.erase(0, 4);
                fase = Fase::version;
                sigue = true;
            } else if (fase == Fase::version && sacar(entrada, cuerpo)) {
                std::string version;
                bool mudo;
                {
                    // Settings are copied under the lock and the reply is sent without it, so a
                    // slow send does not block the test.
                    std::lock_guard l(e.m);
                    e.recibido.push_back(cuerpo);
                    version = e.version;
                    mudo = e.mudo;
                }
                if (!mudo) enviar_todo(cliente, trama({version, "20261216 21:00:00 UTC"}));
                fase = Fase::mensajes;
                sigue = true;
            } else if (fase == Fase::mensajes && sacar(entrada, cuerpo)) {
                const Campos campos = partir(cuerpo);
                // An empty body or a first field that is not a number keeps -1, which is not in
                // PERMITIDOS and is therefore recorded as forbidden.
                int id = -1;
                try {
                    id = campos.empty() ? -1 : std::stoi(campos[0]);
                } catch (...) {
                }
                // The script is copied under the lock but runs after its release, so it may call
                // the fake's own methods without a deadlock.
                Guion guion;
                {
                    std::lock_guard l(e.m);
                    e.recibido.push_back(cuerpo);
                    e.mensajes.push_back(campos);
                    if (std::find(std::begin(PERMITIDOS), std::end(PERMITIDOS), id) == std::end(PERMITIDOS))
                        e.prohibidos.push_back(campos.empty() ? std::string("(vacío)") : campos[0]);
                    if (auto g = e.guiones.find(id); g != e.guiones.end()) guion = g->second;
                }
                Respuesta r;
                // A registered script wins. Without one, 71 gets the usual connection messages and
                // other numbers get no bytes back.
                if (guion)
                    r = guion(campos);
                else if (id == 71)
                    r = conexion_normal();
                // Sent before looking at cerrar, so one answer can both deliver bytes and hang up.
                enviar_todo(cliente, r.bytes);
                if (r.cerrar)
                    soltar(false);
                sigue = true;
            }
        }
    }
    if (cliente >= 0) ::close(cliente);
}

AjustesDePrueba::AjustesDePrueba(std::vector<int> puertos, std::chrono::milliseconds conexion,
                                 std::chrono::milliseconds peticion)
    : antes_(AJUSTES()) {
    // The earlier settings are already in antes_ here, and the destructor puts them back. Nested
    // objects must therefore end in reverse order, as locals do.
    AJUSTES().puertos = std::move(puertos);
    AJUSTES().limite_conexion = conexion;
    AJUSTES().limite_peticion = peticion;
}

AjustesDePrueba::~AjustesDePrueba() { AJUSTES() = antes_; }

int puerto_cerrado() {
    // Held until the test program ends: a port merely found free could be taken meanwhile.
    static std::mutex m;
    // A deque does not move its elements when it grows at the end, so ports handed out earlier
    // stay held by the same objects.
    static std::deque<::prueba::PuertoCerrado> retenidos;
    std::lock_guard l(m);
    return retenidos.emplace_back().puerto();
}

// The length covers the body and not its own four bytes: a body of 258 bytes starts with 0, 0, 1,
// 2.
std::string trama(const Campos& campos) {
    const std::string b = cuerpo_de(campos);
    std::string r;
    const auto n = static_cast<std::uint32_t>(b.size());
    for (int k = 3; k >= 0; --k) r += static_cast<char>((n >> (8 * k)) & 0xFF);
    return r + b;
}

std::string siguiente_id(std::int64_t orden) { return trama({"9", "1", std::to_string(orden)}); }
std::string cuentas(const std::string& lista) { return trama({"15", "1", lista}); }
std::string error(std::int64_t id, std::int64_t codigo, const std::string& texto) {
    return trama({"4", "2", std::to_string(id), std::to_string(codigo), texto, ""});
}

// The notices carry id -1, belonging to no request, and codes that protocolo counts as
// informative, so a client has to pass over them between the account list and the next order id.
Respuesta conexion_normal() {
    return {cuentas("DU123456") + error(-1, 2104, "Market data farm connection is OK:usfarm") +
                error(-1, 2106, "HMDS data farm connection is OK:ushmds") +
                error(-1, 2158, "Sec-def data farm connection is OK:secdefnj") + siguiente_id(1)};
}

// Two counts are nested: one for the samples, and in each sample one for its derivatives, so three
// types are written as 3, OPT, FUT, WAR. A reader that misses the inner count loses its place in
// the rest.
std::string muestras(std::int64_t peticion, const std::vector<Muestra>& lista) {
    Campos c{"79", std::to_string(peticion), std::to_string(lista.size())};
    for (const auto& m : lista) {
        c.insert(c.end(), {std::to_string(m.conId), m.symbol, m.secType, m.primaryExchange, m.currency,
                           std::to_string(m.derivados.size())});
        c.insert(c.end(), m.derivados.begin(), m.derivados.end());
        c.insert(c.end(), {m.description, m.issuerId});
    }
    return trama(c);
}

std::string datos_contrato(std::int64_t peticion, const Contract& k, const std::string& longName) {
    // Time and zone are appended to the date, so 20270319 becomes 20270319 08:30:00 US/Central and
    // the reader has to separate them. An empty expiry stays empty.
    const std::string vence =
        k.lastTradeDateOrContractMonth.empty() ? "" : k.lastTradeDateOrContractMonth + " 08:30:00 US/Central";
    // Fields not taken from the arguments are fixed filler that keeps the others in position; the
    // contract id, for one, comes only after the trading class.
    return trama({"10", std::to_string(peticion), k.symbol, k.secType, vence, texto(k.strike), k.right, k.exchange,
                  k.currency, k.localSymbol, "mercado", k.tradingClass, std::to_string(k.conId), "0.01",
                  k.multiplier, "ACTIVETIM,LMT,MKT", "SMART,NASDAQ", "1", "0", longName, k.primaryExchange,
                  "", "Tecnología", "Ordenadores", "Equipos", "US/Eastern", "20261216:0400-20261216:2000",
                  "20261216:0930-20261216:1600", "", "", "1", "ISIN", "US0378331005", "1", "", "", "26,26", "",
                  "COMMON", "0.0001", "0.0001", "100"});
}

std::string fin_datos_contrato(std::int64_t peticion) { return trama({"52", "1", std::to_string(peticion)}); }

Contract contrato_pedido(const Campos& p) {
    // 9, version, request id, then the contract from conId on.
    Contract c;
    // at() throws on a message that is too short, and stoll and stod throw on an empty field, so a
    // malformed request cannot pass for a contract of zeros.
    c.conId = std::stoll(p.at(3));
    c.symbol = p.at(4);
    c.secType = p.at(5);
    c.lastTradeDateOrContractMonth = p.at(6);
    c.strike = std::stod(p.at(7));
    c.right = p.at(8);
    c.multiplier = p.at(9);
    c.exchange = p.at(10);
    c.primaryExchange = p.at(11);
    c.currency = p.at(12);
    c.localSymbol = p.at(13);
    c.tradingClass = p.at(14);
    c.includeExpired = p.at(15) == "1";
    c.secIdType = p.at(16);
    c.secId = p.at(17);
    c.issuerId = p.at(18);
    return c;
}

PedidoHistoria historia_pedida(const Campos& p) {
    // 20, request id, the contract from conId on (12 fields), includeExpired, then the request.
    PedidoHistoria r;
    r.id = std::stoll(p.at(1));
    // This message has no version field, so the contract starts at 2 and not at 3 as in
    // contrato_pedido.
    r.conId = std::stoll(p.at(2));
    r.secType = p.at(4);
    // From here the order is end, bar size, length, a flag at 18 that is not kept, price and date
    // format.
    r.fin = p.at(15);
    r.barra = p.at(16);
    r.trozo = p.at(17);
    r.precio = p.at(19);
    r.formato = p.at(20);
    return r;
}

namespace {
// to_chars writes the shortest text that reads back as the same double, so 1.25 stays 1.25. It
// adds no final null, hence the string is built up to q.
std::string corto(double x) {
    char b[40];
    const auto [q, ec] = std::to_chars(b, b + sizeof b, x);
    return ec == std::errc() ? std::string(b, q) : std::string("0");
}
}  // namespace

// Two empty fields stand before the count, then eight fields per bar. An empty list still makes a
// valid message with a count of 0.
std::string barras(std::int64_t peticion, const std::vector<BarData>& lista) {
    Campos c{"17", std::to_string(peticion), "", "", std::to_string(lista.size())};
    for (const auto& b : lista) {
        for (const auto& v : {b.date, corto(b.open), corto(b.high), corto(b.low), corto(b.close), corto(b.volume),
                              corto(b.wap), std::to_string(b.barCount)})
            c.push_back(v);
    }
    return trama(c);
}

std::int64_t ahora() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void AlmacenHistoria::llenar(std::int64_t desde, std::int64_t hasta) {
    const std::int64_t paso = diaria ? 86400 : 3600;
    // Rounds down to a whole step, so 10000 with hourly bars becomes 7200. The second remainder
    // keeps the result right for negative times, where % alone gives a negative value.
    desde -= ((desde % paso) + paso) % paso;
    for (std::int64_t t = desde; t < hasta; t += paso) {
        BarData b;
        // Prices depend only on the time, so filling the same range twice gives the same bars.
        // They run from 1.000 to 1.999 for times from 1970 on: t = 7200 gives 1.002.
        const double p = 1.0 + static_cast<double>((t / paso) % 1000) / 1000.0;
        b.open = p;
        b.high = p + 0.01;
        b.low = p - 0.01;
        b.close = p + 0.005;
        b.volume = static_cast<double>((t / paso) % 97);
        // Daily bars carry a date such as 19700102 for t = 86400, hourly ones the seconds as text;
        // the map key is the number of seconds in both cases.
        if (diaria) {
            const auto f = std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(t / 86400)));
            char d[16];
            std::snprintf(d, sizeof d, "%04d%02u%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                          static_cast<unsigned>(f.day()));
            b.date = d;
        } else {
            b.date = std::to_string(t);
        }
        barras[t] = b;
    }
}

// The lambda holds its own shared pointer, so the store lives as long as the script. A special
// answer comes first; when it returns nullopt the store answers as usual.
TwsFalso::Guion guion_historia(std::shared_ptr<AlmacenHistoria> a) {
    return [a](const Campos& c) -> Respuesta {
        const PedidoHistoria p = historia_pedida(c);
        if (a->especial)
            if (auto r = a->especial(p)) return *r;
        // An empty end means up to now.
        std::int64_t fin = ahora();
        if (!p.fin.empty()) {
            std::tm tm{};
            std::sscanf(p.fin.c_str(), "%4d%2d%2d-%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                        &tm.tm_sec);
            tm.tm_year -= 1900;
            tm.tm_mon -= 1;
            fin = static_cast<std::int64_t>(timegm(&tm));
        }
        // stoll stops at the space, so 1 Y gives 1. A year counts as 365 days and another unit as
        // 30, which makes 6 M 180 days.
        const std::int64_t n = std::stoll(p.trozo);
        const std::int64_t largo = n * 86400 * (p.trozo.find('Y') != std::string::npos ? 365 : 30);
        std::vector<BarData> r;
        // The range includes its start and leaves out its end. Asking again with the earliest bar
        // received as the end therefore brings only older bars, and in the end none.
        for (auto it = a->barras.lower_bound(fin - largo); it != a->barras.end() && it->first < fin; ++it)
            r.push_back(it->second);
        return {barras(p.id, r)};
    };
}

}  // namespace corredor::prueba

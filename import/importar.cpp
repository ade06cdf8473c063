#include "import/importar.hpp"

#include <date/date.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "common/texto.hpp"
#include "engine/constantes.hpp"
#include "import/csv.hpp"
#include "import/errores.hpp"
#include "import/escritura.hpp"
#include "import/fechas.hpp"
#include "import/mensajes.hpp"
#include "paths/rutas.hpp"

namespace importar {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t SIN_TIEMPO = std::numeric_limits<std::int64_t>::min();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double TOPE_ILEGIBLES = 0.2;

template <class Lista>
bool en(const Lista& lista, std::string_view nombre) {
    return std::find(std::begin(lista), std::end(lista), nombre) != std::end(lista);
}

// Which upload columns feed the candle columns and the date text.
struct Eleccion {
    int velas[5] = {-1, -1, -1, -1, -1};  // open, high, low, close, volume
    int dia = -1, hora = -1;              // hora >= 0: the date text is the two cells joined by a blank
};

Eleccion elegir(const std::vector<std::string>& nombres) {
    Eleccion e;
    for (std::size_t c = 0; c < NOMBRES.size(); ++c)
        for (std::size_t col = 0; col < nombres.size() && e.velas[c] < 0; ++col)
            if (en(NOMBRES[c], nombres[col])) e.velas[c] = static_cast<int>(col);
    std::vector<int> fechas;
    for (std::size_t col = 0; col < nombres.size(); ++col)
        if (en(FECHA, nombres[col])) fechas.push_back(static_cast<int>(col));
    if (fechas.empty()) return e;
    auto primera = [&](const auto& lista) {
        for (int col : fechas)
            if (en(lista, nombres[static_cast<std::size_t>(col)])) return col;
        return -1;
    };
    const int hora = primera(FECHA_HORA);
    if (fechas.size() >= 2 && hora >= 0) {
        const int dia = primera(FECHA_DIA);
        e.dia = dia >= 0 ? dia : fechas.front();
        e.hora = hora;
    } else {
        e.dia = fechas.front();
    }
    return e;
}

// Room for n values at once, in large pages where the system has them: a 400 MiB upload fills
// hundreds of megabytes of columns.
template <class T>
void reservar(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
    comun::paginas_grandes(v.data(), v.capacity() * sizeof(T));
}

// Lines of a text, as the upper bound of its rows (files with CR alone counted by their CRs).
std::size_t lineas(std::string_view texto) {
    auto contar = [&](char c) {
        std::size_t n = 0;
        for (const char *p = texto.data(), *fin = p + texto.size();
             (p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(fin - p)))); ++p)
            ++n;
        return n;
    };
    const std::size_t lf = contar('\n');
    return 1 + (lf > 0 ? lf : contar('\r'));
}

// What an upload column feeds: a candle column (its index), a date text part, or nothing.
enum Papel : std::int8_t { NADA = -1, VOLUMEN = 4, DIA = 5, HORA = 6 };

// One row's cells as the table takes them.
struct Fila {
    Numero n[5];
    std::string_view dia, hora;
};

// How a row's date text read: by this mark and a number in `t`.
enum Marca : std::uint8_t {
    ILEGIBLE = 0,
    ESCRITA = 1,   // a written date: t is UTC when it carried an offset, else wall-clock seconds
    LOCAL = 2,     // ... without offset: to be read in the zone
    FRACCION = 4,  // ... with a fraction of a second
    UNIX = 8,      // digits of Unix time: t is their whole part, in the unit still to be chosen
    UNIX_FRACCION = 16,
};

// The upload read in one pass: numbers of the chosen columns, and each row's date text read
// there and then (both day-first readings kept for the few dates that could swap), so that the
// text is never walked twice.
struct Tabla {
    Eleccion eleccion;
    VelasImportadas velas;
    Columna* columnas[5] = {};
    std::vector<std::uint8_t> marcas;
    std::vector<std::pair<std::size_t, std::int64_t>> dia_primero;  // row, t when read day first
    std::size_t filas = 0, parecen_dia_primero = 0, unix = 0;
    LectorFechas fechas;
    std::string junto;

    void preparar(std::size_t lineas) {
        columnas[0] = &velas.open, columnas[1] = &velas.high, columnas[2] = &velas.low, columnas[3] = &velas.close;
        if (eleccion.velas[4] >= 0) columnas[4] = &velas.volumen.emplace();
        for (auto* c : columnas)
            if (c) {
                c->entera = true;
                reservar(c->valores, lineas);
            }
        reservar(velas.t, lineas);
        reservar(marcas, lineas);
    }

    void anexar(const Fila& f) {
        for (int c = 0; c < 5; ++c) {
            if (!columnas[c]) continue;
            // A missing price stays missing (the row goes); a missing volume counts 0.
            columnas[c]->valores.push_back(f.n[c].valido ? f.n[c].valor : c == VOLUMEN ? 0.0 : NaN);
            columnas[c]->entera &= f.n[c].entera;
        }
        std::string_view texto = f.dia;
        const bool dos = eleccion.hora >= 0;
        if (dos) {
            junto.assign(f.dia);
            junto += ' ';
            junto.append(f.hora);
            texto = junto;
        }
        // The pattern is anchored at the start and never crosses the blank, so the date part tells.
        parecen_dia_primero += parece_dia_primero(f.dia);
        std::int64_t t = 0;
        std::uint8_t marca = ILEGIBLE;
        // Unix form counts only while every row so far had it.
        if (const auto cifras = sin_blancos(texto); !dos && unix == filas && es_unix(cifras)) {
            const auto punto = cifras.find('.');
            for (char c : cifras.substr(0, punto)) t = t * 10 + (c - '0');
            const bool fraccion = punto != std::string_view::npos && cifras.find_first_not_of('0', punto + 1) != cifras.npos;
            marca = fraccion ? UNIX | UNIX_FRACCION : UNIX;
            ++unix;
        } else if (const auto d = fechas.leer(texto, false)) {
            t = d->segundos - d->desfase;
            marca = static_cast<std::uint8_t>(ESCRITA | (d->con_desfase ? 0 : LOCAL) | (d->nanos > 0 ? FRACCION : 0));
            if (d->ambigua) {
                const auto otra = fechas.leer(texto, true);
                dia_primero.emplace_back(filas, otra->segundos - otra->desfase);
            }
        }
        velas.t.push_back(t);
        marcas.push_back(marca);
        ++filas;
    }
};

// Where the quick reading of rows stopped: at the end, at a row with too many fields (the
// fault text), or at a row with a quoted field, from which the full reader goes on.
struct Parada {
    std::optional<std::string> fallo;
    std::string_view resto;
    std::size_t linea = 0;
};

// Rows read field by field where they stand (numbers straight from the text, no list of
// fields): the rows LectorCsv gives, in a fraction of the time, up to a field that opens with a
// quote.
Parada filas_sin_comillas(std::string_view texto, std::size_t linea, char sep, const std::vector<Papel>& papeles,
                          Tabla& tabla) {
    const char* p = texto.data();
    const char* const fin = p + texto.size();
    const std::size_t ancho = papeles.size();
    auto fin_de_campo = [&](const char* q) {
        while (q < fin && *q != sep && *q != '\n' && *q != '\r') ++q;
        return q;
    };
    auto saltar_fin_de_linea = [&] {
        p += *p == '\r' && p + 1 < fin && p[1] == '\n' ? 2 : 1;
        ++linea;
    };
    while (p < fin) {
        if (*p == '\n' || *p == '\r') {
            saltar_fin_de_linea();
            continue;
        }
        const char* const inicio = p;
        Fila f;
        std::size_t campos = 0;
        for (;;) {
            if (*p == '"') return {std::nullopt, {inicio, static_cast<std::size_t>(fin - inicio)}, linea};
            const Papel papel = campos < ancho ? papeles[campos] : NADA;
            const char* q;
            if (papel >= 0 && papel <= VOLUMEN) {
                Numero& n = f.n[papel];
                q = leer_decimal(p, fin, n);
                if (!q || (q < fin && *q != sep && *q != '\n' && *q != '\r')) {
                    q = fin_de_campo(p);
                    n = leer_numero({p, static_cast<std::size_t>(q - p)});
                }
            } else {
                q = fin_de_campo(p);
                if (papel == DIA) f.dia = {p, static_cast<std::size_t>(q - p)};
                if (papel == HORA) f.hora = {p, static_cast<std::size_t>(q - p)};
            }
            ++campos;
            p = q;
            if (p == fin || *p != sep) break;
            if (++p == fin) {
                ++campos;  // a separator at the very end leaves one more, empty, field
                break;
            }
        }
        if (campos > ancho) return {mensajes::csv_demasiados_campos(linea, campos, ancho), {}, linea};
        tabla.anexar(f);
        if (p < fin) saltar_fin_de_linea();
    }
    return {};
}

// Steps of reading: the CSV, the header names, the columns we use, each row's cells. Returns
// the reader's fault text when the CSV cannot be read.
std::variant<std::unique_ptr<Tabla>, std::string> leer_tabla(std::string_view texto, char separador) {
    LectorCsv lector(texto, separador);
    std::vector<std::string_view> campos;
    auto paso = lector.siguiente(campos);
    if (paso == LectorCsv::Paso::fallo) return lector.fallo();
    if (paso == LectorCsv::Paso::fin) return std::string(mensajes::CSV_VACIO);
    std::vector<std::string> nombres;
    for (auto c : campos) nombres.push_back(comun::minusculas(comun::recortar(c)));
    const std::size_t ancho = nombres.size();

    auto tabla = std::make_unique<Tabla>();
    const Eleccion& e = tabla->eleccion = elegir(nombres);
    std::vector<Papel> papeles(ancho, NADA);
    for (int c = 0; c < 5; ++c)
        if (e.velas[c] >= 0) papeles[static_cast<std::size_t>(e.velas[c])] = static_cast<Papel>(c);
    if (e.dia >= 0) papeles[static_cast<std::size_t>(e.dia)] = DIA;
    if (e.hora >= 0) papeles[static_cast<std::size_t>(e.hora)] = HORA;
    tabla->preparar(lineas(texto));

    const auto parada = filas_sin_comillas(lector.resto(), lector.linea_actual(), separador, papeles, *tabla);
    if (parada.fallo) return *parada.fallo;
    if (parada.resto.empty()) return tabla;
    LectorCsv resto(parada.resto, separador, parada.linea);
    auto celda = [&](int col) {
        return col >= 0 && static_cast<std::size_t>(col) < campos.size() ? campos[static_cast<std::size_t>(col)]
                                                                         : std::string_view();
    };
    while ((paso = resto.siguiente(campos)) == LectorCsv::Paso::registro) {
        if (campos.size() > ancho) return mensajes::csv_demasiados_campos(resto.linea(), campos.size(), ancho);
        Fila f;
        for (int c = 0; c < 5; ++c)
            if (e.velas[c] >= 0) f.n[c] = leer_numero(celda(e.velas[c]));
        f.dia = celda(e.dia);
        f.hora = celda(e.hora);
        tabla->anexar(f);
    }
    if (paso == LectorCsv::Paso::fallo) return resto.fallo();
    return tabla;
}

// Every date text in Unix form: seconds or milliseconds as the first row says (strictly above
// 1e11 is milliseconds); fractions cut toward zero.
void tiempos_unix(Tabla& tabla) {
    auto& t = tabla.velas.t;
    constexpr std::int64_t LIMITE_SEGUNDOS = 100'000'000'000;
    const bool milis = t.front() > LIMITE_SEGUNDOS || (t.front() == LIMITE_SEGUNDOS && (tabla.marcas.front() & UNIX_FRACCION));
    for (auto& x : t) {
        const std::int64_t escrito = x;
        if (milis) x /= 1000;
        if (!tiempo_legible(x)) throw ErrorImportar(mensajes::unix_fuera_de_rango(std::to_string(escrito)));
    }
}

// Written dates: the unreadable share, the day-first choice and the zone. False when too many
// dates cannot be read.
bool tiempos_escritos(Tabla& tabla, std::string_view zona) {
    const std::size_t n = tabla.filas;
    const auto& marcas = tabla.marcas;
    auto& t = tabla.velas.t;
    const auto ilegibles = static_cast<std::size_t>(std::count_if(marcas.begin(), marcas.end(), [](std::uint8_t m) { return !(m & ESCRITA); }));
    if (static_cast<double>(ilegibles) / static_cast<double>(n) > TOPE_ILEGIBLES) return false;
    if (tabla.parecen_dia_primero * 2 > n)
        for (const auto& [fila, otra] : tabla.dia_primero) t[fila] = otra;
    std::optional<ZonaHoraria> zona_horaria;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(marcas[i] & ESCRITA)) {
            t[i] = SIN_TIEMPO;
            continue;
        }
        std::int64_t x = t[i];
        if (marcas[i] & LOCAL) {
            if (!zona_horaria) zona_horaria.emplace(zona);
            const auto utc = zona_horaria->a_utc(x);
            if (!utc) {
                t[i] = SIN_TIEMPO;
                continue;
            }
            x = *utc;
        }
        // Seconds with a fraction before 1970 are cut toward zero.
        if ((marcas[i] & FRACCION) && x < 0) ++x;
        t[i] = tiempo_legible(x) ? x : SIN_TIEMPO;
    }
    return true;
}

// Rows kept: a time and four positive prices; of rows with one time the first in the upload;
// in time order. Nothing when that is every row as read.
std::optional<std::vector<std::uint32_t>> filas_limpias(const VelasImportadas& v) {
    const auto& t = v.t;
    auto valida = [&v, &t](std::size_t i) {
        // NaN fails every comparison, so missing prices go with the non-positive ones.
        return t[i] != SIN_TIEMPO && v.open.valores[i] > 0 && v.high.valores[i] > 0 && v.low.valores[i] > 0 &&
               v.close.valores[i] > 0;
    };
    // Most uploads keep every row in time order: then no list of rows is made at all.
    std::size_t i = 0;
    while (i < t.size() && valida(i) && (i == 0 || t[i - 1] < t[i])) ++i;
    if (i == t.size()) return std::nullopt;
    std::vector<std::uint32_t> filas;
    reservar(filas, t.size());
    for (std::size_t k = 0; k < t.size(); ++k)
        if (valida(k)) filas.push_back(static_cast<std::uint32_t>(k));
    auto antes = [&t](std::uint32_t a, std::uint32_t b) { return t[a] < t[b]; };
    if (!std::is_sorted(filas.begin(), filas.end(), antes)) std::stable_sort(filas.begin(), filas.end(), antes);
    filas.erase(std::unique(filas.begin(), filas.end(), [&t](std::uint32_t a, std::uint32_t b) { return t[a] == t[b]; }),
                filas.end());
    return filas;
}

std::string dia_utc(std::int64_t t) {
    const auto dia = date::floor<date::days>(date::sys_seconds(std::chrono::seconds(t)));
    const date::year_month_day ymd(dia);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

fs::path destino(std::string_view clase, const std::string& simbolo, std::string_view velas) {
    const std::string c(clase), v(velas);
    if (v == "1m" || v == "5m") return rutas::MINUTOS() / (c + "_" + simbolo + "_" + v + ".csv");
    if (v == "1h") return rutas::MERCADOS() / (c + "_" + simbolo + ".csv");
    return rutas::MERCADOS() / (c + "_Y-" + simbolo + ".csv");
}

}  // namespace

std::variant<VelasLeidas, Respuesta> leer_subida(std::string_view texto, std::string_view zona) {
    auto leida = leer_tabla(texto, elegir_separador(texto));
    if (auto* fallo = std::get_if<std::string>(&leida))
        return Respuesta{false, std::string(mensajes::NO_ENTIENDO_ARCHIVO) + *fallo};
    Tabla& tabla = *std::get<std::unique_ptr<Tabla>>(leida);
    for (int c = 0; c < 4; ++c)
        if (tabla.eleccion.velas[c] < 0) return Respuesta{false, std::string(mensajes::FALTAN_PRECIOS)};
    if (tabla.eleccion.dia < 0) return Respuesta{false, std::string(mensajes::SIN_FECHA)};
    if (tabla.filas == 0) throw ErrorImportar(std::string(mensajes::SIN_FILAS));

    if (tabla.unix == tabla.filas)
        tiempos_unix(tabla);
    else if (!tiempos_escritos(tabla, zona))
        return Respuesta{false, std::string(mensajes::FECHAS_ILEGIBLES)};
    VelasLeidas r;
    auto filas = filas_limpias(tabla.velas);
    r.todas = !filas;
    if (filas) r.filas = std::move(*filas);
    r.velas = std::move(tabla.velas);
    return r;
}

Respuesta importar(std::string_view texto, std::string_view clase, std::string_view simbolo, std::string_view velas,
                   std::string_view zona) {
    const std::string sim = simbolo_limpio(simbolo);
    if (!en(motor::CLASES, clase)) return {false, std::string(mensajes::CLASE_NO_VALIDA)};
    if (sim.empty()) return {false, std::string(mensajes::FALTA_SIMBOLO)};
    constexpr std::string_view TAMANOS[] = {"1m", "5m", "1h", "1d"};
    if (!en(TAMANOS, velas)) return {false, std::string(mensajes::VELAS_NO_VALIDAS)};

    auto leida = leer_subida(texto, zona);
    if (auto* rechazo = std::get_if<Respuesta>(&leida)) return *rechazo;
    const auto& v = std::get<VelasLeidas>(leida);
    const std::size_t n = v.cuantas(), minimo = velas == "1m" || velas == "5m" ? 2000 : 400;
    if (n < minimo) return {false, mensajes::pocas_velas(minimo, n)};

    escribir_velas(destino(clase, sim, velas), v.velas, fin_de_linea_local(), v.filas);
    return {true, sim + " importado: " + comun::entero_es(static_cast<std::int64_t>(n)) + " velas de " + std::string(velas) + " del " + dia_utc(v.t(0)) +
                      " al " + dia_utc(v.t(n - 1)) + "."};
}

}  // namespace importar

#pragma once
// The vocabulary of a strategy: signals, filters, entries, exits, time frames and leverage.
// One constant table each, in table order; the genome, the laboratory, the rules text, the
// editor and the export all read these and nothing lists them twice.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "common/errores.hpp"
#include "common/json.hpp"

namespace generador {

using comun::Json;

// Failures of the generator's computations (bad kinds of values in genomes or configurations).
class ErrorGenerador : public comun::Error {
   public:
    using comun::Error::Error;
};

// A number of a table with its kind: a genome keeps 1 and 1.0 apart.
struct Numero {
    double valor;
    bool decimal;
    Json json() const;
};

// Inclusive parameter range; a decimal lower bound makes a decimal parameter.
struct Rango {
    double bajo;
    double alto;
    bool decimal;
};

struct Senal {
    std::string_view clave, nombre, grupo, descripcion;
    std::array<Rango, 3> rangos_;
    std::size_t n_rangos;
    bool intradia;  // reads the New York session: minute time frames only
    std::span<const Rango> rangos() const { return {rangos_.data(), n_rangos}; }
};

struct Filtro {
    std::string_view clave, nombre, grupo, descripcion;
    bool intradia;
};

struct Vela {
    std::string_view familia, alcista, bajista;  // TA-Lib pattern functions
};

struct Patron {
    std::string_view alcista, bajista, nombre;
};

struct Entrada {
    std::string_view tipo, descripcion;
};

// A time frame with its length, its display name and its bars per trading day.
struct Marco {
    std::string_view tf;
    int minutos;
    std::string_view nombre;
    int velas_bolsa;  // exchange hours: classes accion and etf
    int velas_24h;    // every other class
};

struct TfSuperior {
    std::string_view tf;
    std::array<std::string_view, 3> superiores_;
    std::size_t n;
    std::span<const std::string_view> superiores() const { return {superiores_.data(), n}; }
};

struct Apalancamiento {
    std::string_view clave;  // class code or symbol
    int tope;
};

// ---- signals
extern const std::array<Senal, 53> SENALES;
extern const std::array<std::string_view, 6> VOL_SENALES;
extern const std::array<Vela, 12> VELAS;
extern const std::array<Patron, 5> PATRONES;  // the older family "patron", by its first parameter
extern const std::array<double, 4> FIB;

// ---- filters
extern const std::array<Filtro, 29> FILTROS;
extern const std::array<std::string_view, 4> VOL_FILTROS;
extern const std::array<std::string_view, 8> SIN_TF;  // never moved to a higher time frame
extern const std::array<std::string_view, 5> DIAS;
extern const std::array<std::string_view, 12> MESES;

// ---- time frames
extern const std::array<Marco, 8> MARCOS;
extern const std::array<TfSuperior, 8> TF_SUP;
inline constexpr std::int64_t TOPE_HISTORIA = 20000;

// ---- entries, exits and the pick lists of a random genome
extern const std::array<Entrada, 3> ENTRADAS;
extern const std::array<double, 4> DIST_ENTRADA;
extern const std::array<std::int64_t, 4> VENCE_ENTRADA;
extern const std::array<std::string_view, 3> TIPOS_SALIDA;  // "fija", "arrastre", "contraria"
extern const std::array<Numero, 7> LISTA_STOP;
extern const std::array<std::int64_t, 6> LISTA_BARRAS;
extern const std::array<Numero, 6> LISTA_TP;
extern const std::array<Numero, 5> LISTA_BE;  // 0 twice: no breakeven two times in five

// ---- leverage ceilings
extern const std::array<Apalancamiento, 6> APALANCAMIENTO;
extern const std::array<Apalancamiento, 1> APALANCAMIENTO_SIMBOLO;

// ---- lookups: nullptr or false for keys outside the table
const Senal* senal(std::string_view clave);
const Filtro* filtro(std::string_view clave);
const Vela* vela(std::string_view familia);
const Marco* marco(std::string_view tf);
bool es_vol_senal(std::string_view clave);
bool es_vol_filtro(std::string_view clave);
bool es_sin_tf(std::string_view clave);
bool es_entrada(std::string_view tipo);
bool es_tipo_salida(std::string_view tipo);
// Higher time frames a filter may use on `tf`; empty for "1d" and for unknown frames.
std::span<const std::string_view> tf_sup(std::string_view tf);

// Lookups that fail with comun::ErrorClave naming the key.
int minutos(std::string_view tf);
std::string_view nombre_tf(std::string_view tf);
// "bolsa" for the classes accion and etf, "24h" for any other (null included).
std::string_view calendario(std::string_view clase);
int velas_dia(std::string_view calendario, std::string_view tf);

// ---- editor fields of the filters
enum class FormaCampo { valores, rango, dias, meses, si_no };
struct CampoFiltro {
    std::string_view campo;
    FormaCampo forma;
    std::vector<Numero> valores;  // offered values, or {lo, hi} for a range
};
struct CamposFiltro {
    std::string_view filtro;
    std::vector<CampoFiltro> campos;
};
// The editor field "n": the offered values in the order given.
CampoFiltro campo_n(std::initializer_list<Numero> valores);
const std::vector<CamposFiltro>& FILTRO_CAMPOS();
// nullptr for a kind outside FILTROS.
const std::vector<CampoFiltro>* campos_filtro(std::string_view filtro);

// ---- JSON views for the page (each row a list, ranges and pairs as arrays)
Json rango_json(const Rango& r);
Json senales_json();        // key -> [name, group, description, [[lo, hi], ...], intraday]
Json filtros_json();        // key -> [name, group, description, intraday]
Json filtro_campos_json();  // key -> [[field, values | [lo, hi] | "dias" | "meses" | null], ...]
Json tf_sup_json();         // tf -> [higher frames]
Json lista_json(std::span<const std::string_view> claves);

}  // namespace generador

#pragma once
// Defaults of the generator configuration and the vocabulary of the rankings.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace generador {

using comun::Json;

// The 28 keys with their defaults, in file order; made once, never changed.
const Json& CONFIG_INICIAL();
// A configuration as the generator runs it: the given keys laid over a copy of the defaults
// (given keys win and keep the default's place; keys the defaults lack go to the end).
Json con_defectos(const Json& dada);

struct Ranking {
    std::string_view modo, etiqueta;
};
struct Escala {
    std::string_view estadistica;
    double unidad;  // the value that counts as one unit in the personal ranking
};

extern const std::array<Ranking, 10> RANKINGS;
extern const std::array<Escala, 10> ESCALAS;
extern const std::array<Escala, 3> PESOS_INICIALES;  // weights of "personal" when none are given

// A weight of the personal ranking: a statistic of ESCALAS, its unit and its weight.
struct Peso {
    std::string estadistica;
    double unidad = 1.0;
    double peso = 0.0;
};

// The ranking mode of a configuration's "ranking": one of RANKINGS, else "" (the classic score).
std::string_view modo_ranking(const Json& ranking);
// The weights of a "pesos" value that count, in its order: PESOS_INICIALES when it is not
// truthy; statistics without a unit and weights that are not truthy are left out.
// comun::ErrorValor when it is neither a record nor falsy, or a weight is not a number.
std::vector<Peso> pesos_de(const Json& pesos);

// What the score and the bank filters read of a generator configuration, as typed values read
// once; the loop builds it from the run's configuration (defaults laid under), so a value of
// the wrong kind stops the run at its start. The thresholds keep their JSON as well: the near
// miss of the status shows them as the configuration writes them.
class Criterios {
public:
    static Criterios de(const Json& cfg);

    double numero(std::string_view umbral) const;  // "min_ops", "min_anual", "min_pf", "max_caida"
    Json umbral(std::string_view umbral) const;    // the same as the configuration writes it
    std::optional<double> opcional(std::string_view umbral) const;  // "min_sqn", "min_ret_dd", "min_estabilidad"
    std::string_view ranking() const { return ranking_; }
    const std::vector<Peso>& pesos() const { return pesos_; }  // read under the ranking "personal" only
    const std::string& fondeo_regla() const { return fondeo_regla_; }  // read under the ranking "fondeo" only

private:
    struct Umbral {
        std::string_view clave;
        double valor = 0;
        Json texto;
    };
    Umbral basicos_[4];
    std::optional<double> min_sqn_, min_ret_dd_, min_estabilidad_;
    std::string_view ranking_;
    std::vector<Peso> pesos_;
    std::string fondeo_regla_;
};

// The same questions asked of the configuration record itself, each key read when asked (the
// record may lack what is never asked): for single calls on records of files and tests.
class CriteriosJson {
public:
    explicit CriteriosJson(const Json& cfg) : cfg_(&cfg) {}
    double numero(std::string_view umbral) const;
    Json umbral(std::string_view umbral) const;
    std::optional<double> opcional(std::string_view umbral) const;
    std::string_view ranking() const;
    std::vector<Peso> pesos() const;
    std::string fondeo_regla() const;

private:
    const Json* cfg_;
};

Json rankings_json();         // mode -> label
Json escalas_json();          // statistic -> unit
Json pesos_iniciales_json();  // statistic -> weight

}  // namespace generador

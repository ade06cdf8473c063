#include "robustness/estudio.hpp"

#include <filesystem>
#include <utility>

#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/bucle/aptitud.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/lab/preparar.hpp"
#include "generator/lab/simulacion.hpp"
#include "robustness/textos.hpp"

namespace robustez {

namespace {

// Every line of an archive is parsed, so a damaged one fails the load instead of hiding an
// older copy of the strategy; the last matching line is the newest.
constexpr generador::BusquedaArchivo LECTURA_ARCHIVO{
    .cribar = false, .mismo_id = true, .ultima = true, .saltar_danadas = false};

std::optional<Json> en_banco(std::string_view ident) {
    for (Json& e : generador::leer_banco()) {
        auto id = e.find("id");
        if (id != e.end() && id->is_string() && id->get_ref<const std::string&>() == ident) return std::move(e);
    }
    return std::nullopt;
}

}  // namespace

comun::Azar& rng() {
    static comun::Azar azar(2026);
    return azar;
}

Cargada cargar(std::string_view ident, const std::string& carpeta) {
    if (!carpeta.empty()) generador::fijar_archivos(generador::archivos_en(carpeta));
    std::optional<Json> b = en_banco(ident);
    if (!b) b = generador::buscar_archivada(ident, LECTURA_ARCHIVO);
    if (!b) throw Parada(textos::NO_ENCUENTRO + std::string(ident));

    Cargada s;
    s.b = std::move(*b);
    const Json& gen = comun::en(s.b, "gen");
    s.x = gen.is_string() ? comun::leer_json(gen.get_ref<const std::string&>()) : gen;
    // preparar reads the genome from the entry: hand it the decoded one.
    Json para_lab = s.b;
    para_lab["gen"] = s.x;
    generador::Preparada p = generador::preparar(para_lab);
    s.lab = std::move(p.lab);
    s.cfg = generador::configuracion_de(s.b);
    s.mb = std::move(p.mb);
    s.t = {p.seg.t0, p.seg.corte, p.seg.tr, p.seg.tb};
    return s;
}

Evaluacion evaluar(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                   std::int64_t a, std::int64_t z) {
    try {
        auto [m, o] = generador::medir_tramo(lab, generador::dic(cfg, x), mb, a, z);
        return {std::move(m), std::move(o)};
    } catch (...) {
        // A genome the laboratory cannot run scores as failed; the study goes on.
        return {};
    }
}

Puntuador::Puntuador(std::int64_t min_ops)
    : criterios_(std::make_shared<const generador::Criterios>(
          generador::Criterios::de(generador::con_defectos(Json{{"min_ops", min_ops}})))) {}

double Puntuador::operator()(const std::optional<generador::Estadisticas>& m) const {
    if (!m) return generador::NOTA_FALLIDA;
    return generador::nota(*m, *criterios_);
}

double nota(const std::optional<generador::Estadisticas>& m, std::int64_t min_ops) { return Puntuador(min_ops)(m); }

double nota(const Json& m, std::int64_t min_ops) {
    if (!m.is_object() || m.empty()) return generador::NOTA_FALLIDA;
    return generador::nota(m, Json{{"min_ops", min_ops}});
}

}  // namespace robustez

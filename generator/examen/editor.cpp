#include "generator/examen/editor.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>
#include <vector>

#include "common/errores.hpp"
#include "common/formato.hpp"
#include "common/json.hpp"
#include "common/numeros.hpp"
#include "common/texto.hpp"
#include "engine/constantes.hpp"
#include "engine/mercados.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/banco/entrada_banco.hpp"
#include "generator/bucle/aptitud.hpp"
#include "generator/bucle/bucle.hpp"
#include "generator/genoma/estadisticas.hpp"
#include "generator/examen/validar_gen.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "generator/genoma/estrategia.hpp"
#include "generator/genoma/genoma.hpp"
#include "generator/genoma/reglas.hpp"
#include "generator/lab/preparar.hpp"
#include "tasks/tareas.hpp"

namespace generador {

namespace {

Json rechazo(const std::string& texto) { return Json{{"ok", false}, {"texto", texto}}; }

// What the bank entry preparation runs: always the single market, whatever basket cfg holds.
Json descripcion(const Json& cfg, const Json& gen) {
    Json d = Json::object();
    d["clase"] = comun::en(cfg, "clase");
    d["mercado"] = comun::en(cfg, "sim");
    d["tf"] = comun::en(cfg, "tf");
    d["lado"] = comun::en(cfg, "lado");
    d["gen"] = gen;
    d["tamano"] = comun::valor_o(cfg, "tamano", "capital");
    d["riesgo_pct"] = comun::valor_o(cfg, "riesgo_pct", 1.0);
    d["cartera"] = nullptr;
    return d;
}

struct Corridas {
    std::vector<motor::Operacion> eleccion, ciegas;
    Json m_eleccion, m_ciegas;
    motor::Segmentos seg;
    Json velas;
};

// The bars each segment gives the single market: a segment with too few is not run, and the
// page says so instead of reading its empty statistics as a result.
Json velas_de(LabGen& lab, const motor::Clave& k, const std::string& tf, const motor::Segmentos& seg) {
    const motor::DatosPtr D = lab.datos(k, tf);
    Json v = Json::object();
    v["eleccion"] = motor::barras_del_tramo(*D, seg.t0, seg.corte);
    v["ciegas"] = motor::barras_del_tramo(*D, seg.corte, seg.tr);
    v["minimo"] = motor::BARRAS_MIN_TRAMO;
    return v;
}

std::vector<double> multiplos(LabGen& lab, const Preparada& p, const std::vector<motor::Operacion>& ops) {
    const int M = static_cast<int>(std::min<std::size_t>(p.mb.size(), motor::PLAZAS));
    std::vector<double> rs;
    rs.reserve(ops.size());
    for (const auto& o : ops) rs.push_back(lab.r_mult(p.c, o, M));
    return rs;
}

// The runs of the selection and blind segments; nothing when the market cannot run in its
// time frame. The caller holds CERROJO().
std::optional<Corridas> correr_editor(const Json& desc) {
    Preparada p = preparar_miembros(desc);
    const std::string& tf = comun::texto(desc["tf"], "tf");
    // Checked before the segments, which cannot be formed over no usable member.
    const bool usables = std::all_of(p.mb.begin(), p.mb.end(),
                                     [&](const motor::Clave& k) { return motor::usable(k, tf, p.lab->ms()); });
    if (p.mb.empty() || !usables) return std::nullopt;
    LabGen& lab = *p.lab;
    Corridas r;
    r.seg = lab.tiempos(p.c, p.mb);
    const std::int64_t t0 = r.seg.t0, corte = r.seg.corte, tr = r.seg.tr;
    r.eleccion = lab.correr(p.c, p.mb, t0, corte);
    r.ciegas = lab.correr(p.c, p.mb, corte, tr);
    const auto rs_eleccion = multiplos(lab, p, r.eleccion);
    const auto rs_ciegas = multiplos(lab, p, r.ciegas);
    r.m_eleccion = estadisticas(r.eleccion, t0, corte, std::span<const double>(rs_eleccion));
    r.m_ciegas = estadisticas(r.ciegas, corte, tr, std::span<const double>(rs_ciegas));
    r.velas = velas_de(lab, p.mb.front(), tf, r.seg);
    return r;
}

// The bank key is taken when the bank or the failed-exam archive holds it.
bool conocida(const Json& banco, const std::string& clave_e) {
    for (const Json& e : banco)
        if (e.is_object() && comun::valor_o(e, "clave", nullptr) == clave_e) return true;
    return archivadas().claves.count(clave_e) > 0;
}

Json entrada_editor(const std::string& id, const std::string& clave_e, const Json& cfg, const Json& t,
                    const std::string& hora) {
    const Json ranking = comun::valor_o(cfg, "ranking", nullptr);
    const Senal* fila = senal(t["gen"]["fam"].get<std::string>());
    Json e = Json::object();
    e["id"] = id;
    e["clave"] = clave_e;
    e["cartera"] = nullptr;
    e["hora"] = hora;
    e["mercado"] = cfg["sim"];
    e["clase"] = cfg["clase"];
    e["tf"] = cfg["tf"];
    e["lado"] = cfg["lado"];
    e["gen"] = t["gen"];
    e["tamano"] = comun::valor_o(cfg, "tamano", "capital");
    e["riesgo_pct"] = comun::valor_o(cfg, "riesgo_pct", 1.0);
    e["grupo"] = std::string(fila->grupo);
    e["reglas"] = t["reglas"];
    e["eleccion"] = t["eleccion"];
    e["ciegas"] = t["ciegas"];
    e["nota"] = t["nota"];
    e["ranking"] = comun::verdad(ranking) ? ranking : Json("nota");
    e["generacion"] = 0;
    e["origen"] = "editor";
    e["curva"] = t["curva"];
    e["corte"] = t["corte"];
    e["examen"] = nullptr;
    e["reserva"] = nullptr;
    return e;
}

// Every bank id must read as a number: a save past an id it cannot read could hand out the
// number that id hides.
void exigir_ids(const Json& banco) {
    for (const Json& e : banco) {
        const Json id = comun::valor_o(e, "id", Json());
        if (!id.is_string() || !id.get_ref<const std::string&>().starts_with('G') || numero_id(id) < 0) throw comun::ErrorValor("id del banco que no es G y cifras: " + comun::escribir_json(id));
    }
}

// The status's "siguiente" as a whole number whatever its form (12, 12.0, "12"); 0 when absent.
std::int64_t siguiente_guardado(const Json& est) {
    const auto it = est.find("siguiente");
    if (it == est.end()) return 0;
    if (!it->is_string()) return comun::entero(*it, "siguiente");
    std::string_view s = comun::recortar(it->get_ref<const std::string&>());
    const bool negativo = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    std::int64_t n = 0;
    const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || fin != s.data() + s.size() || s.front() == '-')
        throw comun::ErrorValor("siguiente no es un entero: " + comun::escribir_json(*it));
    return negativo ? -n : n;
}

}  // namespace

Json probar_editor(const Json& cfg, const Json& x, bool solo_reglas) {
    GenomaRevisado revisado = validar_gen(x, cfg);
    if (!revisado.aceptado()) return rechazo(revisado.motivo);
    Json gen = std::move(revisado.gen);
    Json r = Json::object();
    r["ok"] = true;
    r["reglas"] = reglas(gen, static_cast<int>(comun::entero(comun::en(cfg, "lado"), "lado")));
    r["gen"] = gen;
    if (solo_reglas) return r;

    const Json desc = descripcion(cfg, gen);
    std::optional<Corridas> c;
    {
        std::lock_guard cerrojo(CERROJO());
        c = correr_editor(desc);
    }
    if (!c)
        return rechazo(comun::formato(textos::EDITOR_SIN_DATOS, comun::forma_texto(cfg["sim"]).c_str(),
                                      comun::forma_texto(cfg["tf"]).c_str()));

    std::vector<OpMedida> todas = medibles(c->eleccion);
    const std::vector<OpMedida> ciegas = medibles(c->ciegas);
    todas.insert(todas.end(), ciegas.begin(), ciegas.end());
    r["eleccion"] = c->m_eleccion;
    r["ciegas"] = c->m_ciegas;
    r["curva"] = curva(todas);
    r["corte"] = fecha_utc(c->seg.corte);
    r["nota"] = comun::redondear(nota(c->m_eleccion, con_defectos(cfg)), 3);
    r["desde"] = fecha_utc(c->seg.t0);
    r["hasta"] = fecha_utc(c->seg.tr);
    r["velas"] = c->velas;
    return r;
}

Guardado guardar_editor(const Json& cfg, const Json& x, const Ahora& ahora) {
    // The test releases CERROJO() before CERROJO_R() is taken: the two are never held together.
    const Json t = probar_editor(cfg, x);
    if (!t["ok"].get<bool>()) return {false, t["texto"].get<std::string>(), std::nullopt};
    const std::string clave_e =
        clave_banco(comun::en(cfg, "sim"), comun::en(cfg, "tf"), comun::en(cfg, "lado"), clave(t["gen"]));
    const std::string hora = hora_local(ahora_de(ahora));

    // Lock order of the whole module: CERROJO_R, then the bank's file lock, so an exam or
    // examiner task rewriting the bank meanwhile waits and keeps the new entry.
    std::lock_guard cerrojo(CERROJO_R());
    auto candado = tareas::candado(BANCO());
    Json banco = leer_banco_para_reescribir();
    if (conocida(banco, clave_e)) return {false, textos::EDITOR_YA_CONOCIDA, std::nullopt};
    Json est = leer_para_reescribir(ESTADO(), Json::object());
    if (!est.is_object())
        throw comun::ErrorArchivo(comun::formato(textos::ARCHIVO_DANADO.data(), ESTADO().string().c_str()));
    exigir_ids(banco);
    const std::int64_t n = std::max(siguiente_numero(banco, est), siguiente_guardado(est) + 1);
    const std::string id = id_banco(n);
    banco.push_back(entrada_editor(id, clave_e, cfg, t, hora));
    escribir(BANCO(), banco);
    est["siguiente"] = n + 1;
    escribir(ESTADO(), est);
    return {true, comun::formato(textos::EDITOR_GUARDADA, id.c_str()), id};
}

}  // namespace generador

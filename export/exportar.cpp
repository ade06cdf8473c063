/*
 * Decides whether a bank entry can become Expert Advisors and, when it can, exports it once per
 * market. exportar asks negativa, which asks exportable, before anything else, so a refused entry
 * never reaches _exportar_uno. An accepted entry is copied for each market, each copy goes out
 * with an equal share of the capital, and the returned records are joined into one answer. A
 * filter list or basket of the wrong shape throws instead of giving a reason.
 */
#include "export/exportar.hpp"

#include <string_view>
#include <vector>

#include "engine/constantes.hpp"
#include "export/ensamblado.hpp"
#include "export/errores.hpp"
#include "export/filtros.hpp"
#include "export/literales.hpp"
#include "export/mensajes.hpp"
#include "export/senales.hpp"

namespace forjador {

Exportable exportable(const Json& x) {
    const Json& g = comun::en(x, "gen");
    const Json& fam = comun::en(g, "fam");
    const Json& p = comun::en(g, "p");
    if (!fam.is_string() || !senal(fam.get_ref<const std::string&>(), p))
        return {false, mensajes::senal_fase_2(como_texto(fam))};

    const Json filtros = comun::valor_o(g, "filtros", nullptr);
    if (!filtros.is_null() && !filtros.is_array())
        throw ErrorForjador(mensajes::filtros_no_lista(como_texto(filtros)));
    for (const Json& z : filtros.is_array() ? filtros : Json::array()) {
        const Json tf = comun::valor_o(z, "tf", nullptr);
        // The accepted time frames are those of filtro_completo, which throws where this check
        // returns a reason, so the two have to change together.
        if (comun::verdad(tf) && !(tf.is_string() && seg_tf(tf.get_ref<const std::string&>())))
            return {false, mensajes::tf_no_admitida(como_texto(tf))};
        // filtro does not read "tf", so the gene goes as it is.
        if (!filtro(z)) return {false, mensajes::filtro_no_se_exporta(como_texto(comun::en(z, "t")))};
    }
    // Beyond the slots the basket drops a trade while they are all taken, which Expert Advisors
    // that each trade one market cannot repeat.
    const Json cartera = comun::valor_o(x, "cartera", nullptr);
    if (cartera.is_array() && cartera.size() > static_cast<std::size_t>(motor::PLAZAS))
        return {false, mensajes::cartera_sin_plazas(cartera.size(), motor::PLAZAS)};
    return {true, ""};
}

std::string negativa(const Json& x) {
    const Exportable e = exportable(x);
    return e.si ? std::string() : mensajes::no_exportable(como_texto(comun::en(x, "id")), e.razon);
}

Json exportar(const Json& x) {
    if (std::string texto = negativa(x); !texto.empty()) {
        Json r = Json::object();
        r["ok"] = false;
        r["texto"] = std::move(texto);
        return r;
    }

    const Json cartera = comun::valor_o(x, "cartera", nullptr);
    // exportable measures only a real list and lets other values pass, so a basket that is, say, a
    // plain text is stopped here.
    if (comun::verdad(cartera) && !cartera.is_array())
        throw ErrorForjador(mensajes::cartera_no_lista(como_texto(cartera)));
    const Json mercados = comun::verdad(cartera) ? cartera : Json::array({comun::en(x, "mercado")});
    const std::size_t n = mercados.size();
    const bool varios = n >= 2;

    Json archivos = Json::array();
    for (const Json& m : mercados) {
        Json copia = x;
        copia["mercado"] = m;
        copia["cartera"] = nullptr;
        // Four markets give each copy 0.25 and its own suffix; a lone market gets 1.0, no suffix
        // and a null basket.
        archivos.push_back(_exportar_uno(copia, 1.0 / static_cast<double>(n),
                                         varios ? "_" + sin_diario(comun::texto(m, "cartera")) : "",
                                         varios ? mercados : Json(nullptr)));
    }

    // The first record is copied before the list is added, so the records inside "archivos" hold
    // no list of their own.
    Json r = archivos[0];
    r["archivos"] = archivos;
    if (varios) {
        std::vector<std::string> nombres;
        for (const Json& a : archivos) nombres.push_back(a["nombre"].get<std::string>());
        r["texto"] = mensajes::cartera_exportada(n, unir(nombres, ", "));
    }
    return r;
}

}  // namespace forjador

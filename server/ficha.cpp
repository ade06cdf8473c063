// The printable strategy sheet. Every inserted value is escaped: a text stored in a bank entry
// must never become markup in the page.
#include "server/ficha.hpp"

#include <cstdio>
#include <string>

#include "common/fallos.hpp"
#include "common/json.hpp"
#include "generator/examen/detalle.hpp"
#include "generator/examen/exportar_reglas.hpp"
#include "server/textos.hpp"

namespace servidor {

namespace {

// The styles travel inside the page, so it needs no other file. The print rule hides the `.b`
// block with the button and shrinks the rules text.
const char* const ESTILO =
    "<style>"
    "body{font:14px/1.5 -apple-system,Inter,sans-serif;color:#1d2433;background:#fff;max-width:900px;"
    "margin:24px auto;padding:0 16px}"
    "h1{font-size:22px;margin:0}"
    "h2{font-size:16px;border-bottom:2px solid #2f6fed;padding-bottom:4px;margin-top:28px}"
    "table{width:100%;border-collapse:collapse}"
    "th,td{text-align:left;vertical-align:top;padding:4px 8px;border-bottom:1px solid #e3e7ee}"
    "th{width:42%;color:#5b6477;font-weight:500}"
    ".v{display:inline-block;padding:4px 10px;border-radius:6px;background:#eef3ff;font-weight:600}"
    "pre{background:#f5f7fa;padding:10px;font-size:11px;white-space:pre-wrap}"
    ".b{margin:12px 0}"
    ".b button{padding:6px 12px}"
    "@media print{.b{display:none}pre{font-size:9px}}"
    "</style>";

// Works in one pass, so the ampersands it inserts are not escaped again: "a<b" becomes "a&lt;b".
// Both quote signs are covered, which makes the result fit for attribute values too. The bytes of
// accented UTF-8 letters match no case and pass through unchanged.
std::string esc(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&#x27;"; break;
            default: r += c;
        }
    return r;
}

// The record under `k`, or an empty one when it is missing, null or empty.
Json registro(const Json& o, const char* k) {
    // A non-empty value of another type, such as a text, is returned as it is. The helpers t,
    // o_vacio and ok test for an object themselves and then treat its fields as missing.
    if (!o.is_object()) return Json::object();
    auto it = o.find(k);
    return it == o.end() || !comun::verdad(*it) ? Json::object() : *it;
}

// Text form of the value under `k` ("None" when missing).
std::string t(const Json& o, const char* k) {
    if (!o.is_object()) return "None";
    auto it = o.find(k);
    return comun::forma_texto(it == o.end() ? Json() : *it);
}

// The same, the empty text when missing.
std::string o_vacio(const Json& o, const char* k) { return o.is_object() && o.contains(k) ? t(o, k) : std::string(); }

// Both cells are escaped here, so callers pass plain text. Text already run through esc would show
// its entities on the page.
std::string fila(const std::string& a, const std::string& b) {
    return "<tr><th>" + esc(a) + "</th><td>" + esc(b) + "</td></tr>";
}

// A missing record or key reads as not passed, so an incomplete check cannot show as a success.
std::string ok(const Json& o, const char* k) {
    return o.is_object() && o.contains(k) && comun::verdad(o[k]) ? "✔ pasa" : "✘ no pasa";
}

// `formato` must take exactly one double. Output longer than 63 characters is cut by snprintf.
std::string con_signo(const char* formato, double v) {
    char b[64];
    std::snprintf(b, sizeof b, formato, v);
    return b;
}

// Turns each tested factor into a percentage change beside its net result: factor 1.1 with neto
// 12.34 gives "+10%: +12.3 %", and factor 0.8 starts with "-20%". Entries are joined with a middle
// dot; an empty list gives an empty text.
std::string valores(const Json& fila_s) {
    std::string r;
    for (const auto& v : comun::en(fila_s, "valores")) {
        if (!r.empty()) r += " · ";
        r += con_signo("%+.0f", (comun::numero(comun::en(v, "factor")) - 1) * 100) + "%: " +
             con_signo("%+.1f", comun::numero(comun::en(v, "neto"))) + " %";
    }
    return r;
}

// Missing figures show as "None" instead of failing, since t supplies the texts.
std::string estadisticas(const Json& s) {
    return t(s, "ops") + " operaciones · " + t(s, "anual") + " % anual · factor " + t(s, "pf") + " · caída " +
           t(s, "caida") + " %";
}

}  // namespace

// Reads the values first and then appends the sections in page order. Market, timeframe, side and
// "detalle" are fetched with comun::en and are required; the sections read through registro are
// optional. Text goes in through fila or esc; markup is added only as literals.
std::string pagina_ficha(const std::string& ident, const Json& d, const Json& exportado) {
    const Json& det = comun::en(d, "detalle");
    // These are copies, with an empty record for an absent section. The page therefore still
    // prints every heading when, say, the stress test has not been run.
    const Json reglas = registro(d, "reglas"), eleccion = registro(d, "eleccion"), ciegas = registro(d, "ciegas"),
               examen = registro(d, "examen"), reserva = registro(d, "reserva"), lectura = registro(det, "lectura"),
               estres = registro(det, "estres");
    const Json fuera = registro(estres, "fuera"), costes = registro(estres, "costes"),
               sin_mejores = registro(estres, "sin_mejores"), racha = registro(estres, "racha");
    const std::string mercado = comun::forma_texto(comun::en(d, "mercado")), tf = comun::forma_texto(comun::en(d, "tf"));
    const double lado_d = comun::numero(comun::en(d, "lado"));
    // Only the sign counts: 1 gives "Compras", -1 gives "Ventas" and 0 means both sides.
    const std::string lado = lado_d > 0 ? "Compras" : lado_d < 0 ? "Ventas" : "Compras y ventas";
    // Without a stored percentage the risk shows as 1 %. Any size mode other than "riesgo", or
    // none, is described as the whole capital.
    const std::string tamano =
        d.contains("tamano") && d["tamano"] == "riesgo"
            ? "riesgo del " + (d.contains("riesgo_pct") ? t(d, "riesgo_pct") : std::string("1")) + " % por operación"
            : "todo el capital en cada operación";
    const Json sensibilidad = estres.contains("sensibilidad") && estres["sensibilidad"].is_array()
                                  ? estres["sensibilidad"]
                                  : Json::array();
    // These rows have three cells, so fila does not fit and each cell is escaped by hand. "pasa"
    // is required in each row and is wrapped in a small record to reuse the wording of ok.
    std::string filas_s;
    for (const auto& f : sensibilidad)
        filas_s += "<tr><td>" + esc(comun::texto(comun::en(f, "parametro"), "parametro")) + "</td><td>" +
                   esc(valores(f)) + "</td><td>" + esc(ok(Json{{"pasa", comun::en(f, "pasa")}}, "pasa")) + "</td></tr>";
    const Json exp = exportado.is_object() ? exportado : Json::object();

    std::string h = "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Ficha " + esc(ident) +
                    "</title>" + ESTILO + "</head><body>";
    h += "<div class=\"b\"><button onclick=\"print()\">Imprimir o guardar en PDF</button></div>";
    h += "<h1>Estrategia " + esc(ident) + " · " + esc(mercado) + " " + esc(tf) + "</h1>";
    h += "<p>" + esc(lado) + " · generación " + esc(t(d, "generacion")) + " · " +
         esc(o_vacio(d, "hora")) + " · tamaño: " + esc(tamano) + "</p>";

    h += "<h2>1 · Reglas</h2><table>" + fila("Entrada", o_vacio(reglas, "entrada"));
    // One row per filter, in stored order; a missing or non-array value adds none.
    if (reglas.contains("filtros") && reglas["filtros"].is_array())
        for (const auto& f : reglas["filtros"]) h += fila("Filtro", comun::forma_texto(f));
    h += fila("Salida", o_vacio(reglas, "salida")) + "</table>";

    h += "<h2>2 · Resultados</h2><table>" + fila("Elección (70 %)", estadisticas(eleccion)) +
         fila("A ciegas (30 %)", estadisticas(ciegas)) + fila("Nota", t(d, "nota")) + "</table>";

    // Units are added whatever the value is, so a missing figure reads "None R" or "None %".
    h += "<h2>3 · Lectura en R (paso 5)</h2><table>" +
         fila("Resultado medio por operación", t(lectura, "r_medio") + " R") +
         fila("Aciertos", t(lectura, "aciertos") + " %") +
         fila("Ganancia media / pérdida media", t(lectura, "ganancia_media_R") + " R / " +
                                                    t(lectura, "perdida_media_R") + " R (ratio " + t(lectura, "ratio") +
                                                    ")") +
         fila("Acierto necesario para no perder", t(lectura, "acierto_necesario") + " %") +
         fila("Mayor ganancia frente a la media", t(lectura, "mayor_entre_media") + " veces") +
         fila("Peso de las 3 mejores en el beneficio", t(lectura, "peso_3_mejores") + " %") +
         fila("Muestra", t(lectura, "operaciones") + " operaciones (" + t(lectura, "muestra") + ")") + "</table>";

    // A missing "cuenta" is taken as false, so the row then carries the note that the sample is
    // inconclusive.
    const bool cuenta = fuera.contains("cuenta") && comun::verdad(fuera["cuenta"]);
    // A missing or null verdict shows as a dash, where t would print "None". The sensitivity rows
    // were escaped when built, so `filas_s` goes in as it is.
    h += "<h2>4 · Prueba de estrés (paso 6)</h2><p class=\"v\">Veredicto: " +
         esc(estres.contains("veredicto") && !estres["veredicto"].is_null() ? t(estres, "veredicto") : "—") +
         "</p><table>" +
         fila("Fuera de muestra (a ciegas)", t(fuera, "ops") + " operaciones · " + t(fuera, "neto") + " % · factor " +
                                                  t(fuera, "pf") + " — " + ok(fuera, "pasa") +
                                                  (cuenta ? "" : " (menos de 30: no concluyente)")) +
         fila("Costes dobles", t(costes, "neto") + " % · factor " + t(costes, "pf") + " — " + ok(costes, "pasa")) +
         fila("Sin el 5 % de las mejores", "quitadas " + t(sin_mejores, "quitadas") + " · " + t(sin_mejores, "neto") +
                                               " % — " + ok(sin_mejores, "pasa")) +
         fila("Peor racha (1.000 historias)", "ruina (perder el 50 %): " + t(racha, "ruina") +
                                                  " % · caída del peor 5 %: " + t(racha, "caida_peor5") + " % — " +
                                                  ok(racha, "pasa")) +
         "</table><h3>Sensibilidad de los parámetros (±10 y ±20 %)</h3><table>" + filas_s + "</table>";

    const bool aprobado = examen.contains("aprobado") && comun::verdad(examen["aprobado"]);
    const bool aprobada = reserva.contains("aprobada") && comun::verdad(reserva["aprobada"]);
    // Three outcomes come from two tests: a true flag means passed, a record without it means
    // failed, and an empty record means not done. registro maps missing and null to that empty
    // record.
    h += "<h2>5 · Examen y reserva</h2><table>" +
         fila("Examen", aprobado ? "aprobado" : !examen.empty() ? "suspendido" : "sin hacer") +
         fila("Reserva", aprobada ? "aprobada" : !reserva.empty() ? "suspendida" : "sin probar") + "</table>";

    // The text bypasses fila, so it is escaped here. The `pre` element keeps its line breaks, and
    // the style lets long lines wrap.
    h += "<h2>6 · Reglas para programarla</h2><pre>" + esc(o_vacio(exp, "texto")) +
         "</pre>";
    h += "<p style=\"color:#5b6477\">Generada con Orvanta. Solo para estudio: no es una recomendación de inversión y "
         "ningún resultado pasado asegura los futuros.</p></body></html>";
    return h;
}

// The export runs only after the detail was found, so an unknown id does not rewrite any export
// file. When the export yields nothing, the page is still built, with an empty rules section.
std::optional<std::string> ficha(const std::string& ident) {
    const Json d = generador::detalle(ident);
    if (!comun::verdad(d)) return std::nullopt;
    const auto exportado = generador::exportar(ident);
    return pagina_ficha(ident, d, exportado ? *exportado : Json::object());
}

// Maps the three outcomes of ficha to replies: a failure gives 500, no page gives 404, and a page
// gives 200.
Respuesta ruta_ficha(const Peticion& p) {
    std::optional<std::string> html;
    try {
        html = ficha(p.param("id"));
    } catch (const std::exception& e) {
        // The failure text is not escaped, so it is sent with the text type and not as HTML.
        return {500, textos::TIPO_TEXTO, textos::ERROR + comun::texto_fallo(e)};
    }
    if (!html || html->empty()) return {404, textos::TIPO_HTML, textos::NO_ENCONTRADA};
    return {200, textos::TIPO_HTML, *html};
}

}  // namespace servidor

/*
 * Checks the printable strategy sheet, an HTML page in Spanish, at two levels. The first tests
 * hand pagina_ficha a detail written by hand and look for exact fragments of the page, which pins
 * rounding, wording, fallbacks and escaping. The last one writes candles, a bank and an archive
 * into a temporary folder and asks ruta_ficha for the page, so the detail is computed from the
 * files. There the generator's caches must be emptied before and after, because they outlast the
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/errores.hpp"
#include "common/json.hpp"
#include "generator/banco/archivos_gen.hpp"
#include "generator/lab/preparar.hpp"
#include "paths/rutas.hpp"
#include "server/ficha.hpp"
#include "testing/carpeta.hpp"
#include "testing/velas.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;

bool tiene(const std::string& h, const std::string& trozo) { return h.find(trozo) != std::string::npos; }

// A detail as the strategy detail gives it, with every record the sheet reads.
Json detalle_completo() {
    // Tests change copies of this object, so it has to stay complete: a field removed here would
    // turn into a fallback text in the page and break fragments that seem unrelated.
    return Json::parse(R"({
      "id": "G00012", "mercado": "EURUSD", "tf": "1h", "lado": 1, "generacion": 7, "hora": "2024-05-01 10:00",
      "tamano": "capital", "nota": 71.5,
      "reglas": {"entrada": "Cruce de medias", "filtros": ["f1", "f2", "f3"], "salida": "Objetivo fijo"},
      "eleccion": {"ops": 80, "anual": 15.0, "pf": 1.5, "caida": -12.0},
      "ciegas": {"ops": 35, "anual": 12.5, "pf": 1.45, "caida": -9.0},
      "examen": {"aprobado": true}, "reserva": {"aprobada": false, "x": 1},
      "detalle": {
        "lectura": {"r_medio": 0.21, "aciertos": 48.0, "ganancia_media_R": 1.9, "perdida_media_R": -1.0,
                    "ratio": 1.9, "acierto_necesario": 34.5, "mayor_entre_media": 4.1, "peso_3_mejores": 22.0,
                    "operaciones": 115, "muestra": "suficiente"},
        "estres": {"veredicto": "SÓLIDA",
                   "fuera": {"ops": 35, "neto": 8.2, "pf": 1.4, "pasa": true, "cuenta": true},
                   "costes": {"neto": 3.1, "pf": 1.2, "pasa": true},
                   "sin_mejores": {"quitadas": 2, "neto": -1.5, "pasa": false},
                   "racha": {"ruina": 0.4, "caida_peor5": -18.0, "pasa": true},
                   "sensibilidad": [{"parametro": "stop", "pasa": true,
                                     "valores": [{"factor": 0.8, "neto": 12.34}, {"factor": 0.9, "neto": -0.04},
                                                 {"factor": 1.1, "neto": 0.0}, {"factor": 1.2, "neto": 5}]}]}
      }
    })");
}

TEST(Ficha, PaginaCompleta) {
    const std::string h = pagina_ficha("G00012", detalle_completo(), Json{{"texto", "Compra cuando..."}});
    // rfind with position 0 can match only at the start, so this means "begins with".
    EXPECT_EQ(h.rfind("<!doctype html>", 0), 0u);
    // Each fragment is searched on its own, so their order in the page is not checked. The
    // sensitivity row shows the formatting: factor 0.8 becomes -20% and 12.34 becomes +12.3, while
    // -0.04 rounds to -0.0 and keeps its sign, 0.0 gets a plus, and the integer 5 prints as +5.0.
    for (const char* trozo : {
             "<html lang=\"es\">", "<meta charset=\"utf-8\">", "<title>Ficha G00012</title>",
             "<button onclick=\"print()\">Imprimir o guardar en PDF</button>",
             "<h1>Estrategia G00012 · EURUSD 1h</h1>",
             "<p>Compras · generación 7 · 2024-05-01 10:00 · tamaño: todo el capital en cada operación</p>",
             "<h2>1 · Reglas</h2>", "<h2>2 · Resultados</h2>", "<h2>3 · Lectura en R (paso 5)</h2>",
             "<h2>4 · Prueba de estrés (paso 6)</h2>", "<h2>5 · Examen y reserva</h2>",
             "<h2>6 · Reglas para programarla</h2>",
             "<tr><th>Filtro</th><td>f1</td></tr><tr><th>Filtro</th><td>f2</td></tr><tr><th>Filtro</th><td>f3</td></tr>",
             "<tr><th>Elección (70 %)</th><td>80 operaciones · 15.0 % anual · factor 1.5 · caída -12.0 %</td></tr>",
             "<tr><th>Nota</th><td>71.5</td></tr>",
             "<tr><th>Ganancia media / pérdida media</th><td>1.9 R / -1.0 R (ratio 1.9)</td></tr>",
             "<p class=\"v\">Veredicto: SÓLIDA</p>",
             "<td>35 operaciones · 8.2 % · factor 1.4 — ✔ pasa</td>",
             "<td>quitadas 2 · -1.5 % — ✘ no pasa</td>",
             "<tr><td>stop</td><td>-20%: +12.3 % · -10%: -0.0 % · +10%: +0.0 % · +20%: +5.0 %</td><td>✔ pasa</td></tr>",
             "<tr><th>Examen</th><td>aprobado</td></tr>", "<tr><th>Reserva</th><td>suspendida</td></tr>",
             "<pre>Compra cuando...</pre>",
             "Generada con Orvanta. Solo para estudio: no es una recomendación de inversión y ningún resultado "
             "pasado asegura los futuros.</p></body></html>",
             "@media print{.b{display:none}pre{font-size:9px}}",
         })
        EXPECT_TRUE(tiene(h, trozo)) << trozo;
}

TEST(Ficha, ValoresQueFaltanYTextosRaros) {
    // Each case lists top-level keys to replace in the full detail and the fragments that must
    // result. Missing numbers print as None, and a missing pasa counts as not passed. A null
    // examen reads "sin hacer", but one holding only an error reads "suspendido". Without
    // riesgo_pct the risk is shown as 1 %. In the last case even generacion and riesgo_pct,
    // normally numbers, carry markup and must come out escaped.
    const struct {
        const char* nombre;
        Json cambios;
        std::vector<std::string> trozos;
    } casos[] = {
        {"sin operaciones",
         Json{{"detalle", Json::object()}, {"examen", nullptr}, {"reserva", nullptr}, {"generacion", nullptr}},
         {"<p class=\"v\">Veredicto: —</p>",
          "<td>None operaciones · None % · factor None — ✘ no pasa (menos de 30: no concluyente)</td>",
          "<td>None R</td>", "</h3><table></table>", "<td>sin hacer</td>", "<td>sin probar</td>",
          "generación None"}},
        {"examen fallido", Json{{"examen", {{"error", "x"}}}, {"lado", 0}}, {"<td>suspendido</td>", "<p>Compras y ventas ·"}},
        {"riesgo", Json{{"tamano", "riesgo"}}, {"tamaño: riesgo del 1 % por operación</p>"}},
        {"sin filtros", Json{{"reglas", {{"entrada", "e"}}}}, {"<tr><th>Entrada</th><td>e</td></tr><tr><th>Salida</th><td></td></tr>"}},
        {"marcado",
         Json{{"reglas", {{"entrada", "a & b < c \"d\" 'e'"}}},
              {"generacion", "<b>"},
              {"tamano", "riesgo"},
              {"riesgo_pct", "<script>"}},
         {"<td>a &amp; b &lt; c &quot;d&quot; &#x27;e&#x27;</td>", "generación &lt;b&gt;",
          "riesgo del &lt;script&gt; % por operación"}},
    };
    for (const auto& c : casos) {
        Json d = detalle_completo();
        // The value under a key is replaced whole, not merged. That is how giving reglas only an
        // entrada also removes the filters and leaves the salida cell empty.
        for (const auto& [k, v] : c.cambios.items()) d[k] = v;
        // The text for programming the rules goes through the same escaping, although it ends up
        // inside a preformatted block.
        const std::string h = pagina_ficha("G00012", d, Json{{"texto", "x < y & \"z\""}});
        for (const auto& trozo : c.trozos) EXPECT_TRUE(tiene(h, trozo)) << c.nombre << ": " << trozo;
        EXPECT_TRUE(tiene(h, "<pre>x &lt; y &amp; &quot;z&quot;</pre>")) << c.nombre;
        // These two searches work because the page has neither tag in its own markup; adding a
        // bold tag to the template would fail every case here.
        EXPECT_FALSE(tiene(h, "<b>")) << c.nombre;
        EXPECT_FALSE(tiene(h, "<script>")) << c.nombre;
    }
    Json sin_lado = detalle_completo();
    sin_lado.erase("lado");
    // The side is required: unlike the fields that fall back to None, its absence throws.
    EXPECT_THROW(pagina_ficha("G00012", sin_lado, Json()), comun::ErrorClave);
}

// A bank entry with a full gen, because the route works out the detail from it and from the
// candles. clase and mercado together must match the candle file that the test writes,
// forex_EURUSD.csv.
Json entrada(const std::string& id) {
    return Json{{"id", id},         {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"},
                {"lado", 1},        {"tamano", "capital"},
                {"gen", {{"fam", "ema"}, {"p", {10, 50}}, {"filtros", Json::array()}, {"salida", "fija"},
                         {"stop", 2.0}, {"tp", 2.0}, {"barras", 48}, {"be", 0}, {"sesion", false},
                         {"entrada", nullptr}}},
                {"eleccion", {{"ops", 80}, {"anual", 15.0}, {"pf", 1.5}, {"caida", -12.0}}},
                {"ciegas", {{"ops", 35}, {"anual", 12.0}, {"pf", 1.45}, {"caida", -9.0}}}};
}

TEST(Ficha, RutaSobreElBanco) {
    prueba::CarpetaTemporal carpeta("ficha");
    generador::reiniciar_archivos();
    generador::vaciar_labs();
    prueba::escribir_velas(rutas::MERCADOS() / "forex_EURUSD.csv", prueba::paseo(6000, 11));
    Json rota = entrada("G00013");
    // Differs from the good entry only in its id and in a timeframe that cannot be used, so the
    // failure comes while computing the detail and not while finding the entry.
    rota["tf"] = "9x";
    const Json banco = Json::array({entrada("G00012"), rota});
    fs::create_directories(generador::BANCO().parent_path());
    std::ofstream(generador::BANCO()) << comun::escribir_json(banco);
    fs::create_directories(generador::BASE());
    // G00020 exists only in this archive. The sheet looks in the bank alone, so the id is answered
    // below as not found.
    std::ofstream(generador::BASE() / "archivo_probadas.jsonl") << comun::escribir_json(entrada("G00020")) << "\n";

    const auto pedir = [](const std::string& id) {
        Peticion p;
        // An empty id leaves the parameter out altogether, so that case covers a request without
        // id.
        if (!id.empty()) p.consulta["id"] = id;
        return ruta_ficha(p);
    };
    const auto r = pedir("G00012");
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(r.tipo, "text/html; charset=utf-8");
    EXPECT_EQ(r.cuerpo.rfind("<!doctype html>", 0), 0u);
    EXPECT_TRUE(tiene(r.cuerpo, "<title>Ficha G00012</title>"));
    for (const std::string id : {"", "G00099", "G00020"}) {
        const auto n = pedir(id);
        EXPECT_EQ(n.estado, 404) << id;
        EXPECT_EQ(n.tipo, "text/html; charset=utf-8");
        EXPECT_EQ(n.cuerpo, "No encontrada");
    }
    // A failure in the computation gives a 500 in plain text starting with "Error: ", whereas an
    // unknown id keeps the HTML type even though its body is just a phrase.
    const auto f = pedir("G00013");
    EXPECT_EQ(f.estado, 500);
    EXPECT_EQ(f.tipo, "text/plain; charset=utf-8");
    EXPECT_EQ(f.cuerpo.rfind("Error: ", 0), 0u) << f.cuerpo;
    // What was loaded from the temporary folder must not be served to a later test that uses the
    // same market.
    generador::vaciar_labs();
    generador::reiniciar_archivos();
}

}  // namespace
}  // namespace servidor

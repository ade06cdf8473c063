/*
 * Exercises the server's state snapshot, the bank and export routes, and the archive list against
 * real files at the paths the generator reports. A test writes the bank, results, configuration or
 * archives as raw text, calls the function or route directly, and compares the JSON, status or
 * body it gets back. The parsed bank and the archive list are cached between calls, so several
 * tests rewrite a file halfway through to see whether the next call notices. VECINOS() holds
 * replaceable hooks for the Expert Advisor export, which tests fill with lambdas. Only the last
 * test goes through a socket, where the response headers can be seen.
 */
#include "server/estado.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <fstream>
#include <thread>

#include "common/archivos.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/genoma/catalogo.hpp"
#include "generator/genoma/config.hpp"
#include "paths/rutas.hpp"
#include "server/rutas_estado.hpp"

namespace servidor {
namespace {

namespace fs = std::filesystem;

Json j(const char* t) { return comun::leer_json(t); }

// Returns the keys in iteration order. The expected lists below are not alphabetical, so comparing
// against them relies on Json keeping insertion order, and a reordered key fails a test just as a
// missing one does.
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
}

// Each test starts with no bank, results, configuration or archives.
class Estado : public ::testing::Test {
protected:
    void SetUp() override { limpiar(); }
    // The hooks live in a shared object rather than in the fixture, so a lambda left there would
    // still be called by the tests that follow.
    void TearDown() override {
        limpiar();
        VECINOS().exportar_ea = nullptr;
        VECINOS().negativa_ea = nullptr;
    }
    static void limpiar() {
        // The error_code overload keeps remove from throwing, so a path that does not exist or
        // cannot be deleted does not stop the loop before the remaining files.
        std::error_code ec;
        for (const auto& p : {generador::BANCO(), generador::RESULTADOS(), generador::CONFIG(), generador::ESTADO(),
                              generador::_arch().first, generador::archivo_probadas()})
            fs::remove(p, ec);
    }
    // Replaces the whole file, unlike anadir, which adds to its end. The parent folder is created
    // first because a test may be the first to write there.
    static void escribir(const fs::path& p, const std::string& texto) {
        fs::create_directories(p.parent_path());
        comun::escribir_atomico(p, texto);
    }
    static void anadir(const fs::path& p, const std::string& texto) {
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the next call reads the full text. Binary mode keeps a newline as one byte on every
        // platform.
        std::ofstream(p, std::ios::app | std::ios::binary) << texto;
    }
};

// With no files on disk the snapshot still has every key, each with its own empty form: an object
// for estado and descarga, an array for banco and archivadas, null for lote.
TEST_F(Estado, CarpetaVacia) {
    const Json s = estado();
    EXPECT_EQ(claves(s), (std::vector<std::string>{"estado", "en_marcha", "examinando", "examinador", "reservando",
                                                    "banco", "config", "mercados", "piezas", "filtros", "banco_max",
                                                    "rankings", "escalas", "editor", "intentos_reserva", "max_reserva",
                                                    "archivadas", "lote", "version", "fondeo_reglas", "ajustes", "datos",
                                                    "descarga"}));
    EXPECT_EQ(s["estado"], Json::object());
    EXPECT_EQ(s["descarga"], Json::object());
    EXPECT_EQ(s["banco"], Json::array());
    EXPECT_EQ(s["archivadas"], Json::array());
    EXPECT_TRUE(s["lote"].is_null());
    EXPECT_EQ(s["version"], "1.0.1");
    EXPECT_EQ(s["banco_max"], 400);
    EXPECT_EQ(s["max_reserva"], 2);
    // Compared as text, so the key order and the decimal form of 10000.0 are pinned as well as the
    // values; a numeric comparison would accept 10000.
    EXPECT_EQ(comun::escribir_json(s["ajustes"]), R"({"capital": 10000.0, "cpu_generador": 1.0, "cpu_examinador": 0.6})");
    EXPECT_EQ(s["config"], generador::CONFIG_INICIAL());
    EXPECT_EQ(s["datos"], rutas::USUARIO().string());
    EXPECT_EQ(claves(s["fondeo_reglas"].at(0)), (std::vector<std::string>{"id", "nombre", "empresa", "programa", "cuenta"}));
    EXPECT_EQ(s["piezas"].begin()->size(), 5u);
}

TEST_F(Estado, ConfiguracionGuardadaSobreLosDefectos) {
    // One key is unknown to the defaults and the other overrides one of them. The result therefore
    // has exactly one key more than the defaults: tf keeps its place with the new value, and zz
    // goes last.
    escribir(generador::CONFIG(), R"({"zz": 1, "tf": "1h"})");
    const Json c = estado()["config"];
    auto k = claves(c);
    auto d = claves(generador::CONFIG_INICIAL());
    // This has to be an ASSERT: std::equal below reads as many elements from k as d has, and would
    // run past the end if k were shorter.
    ASSERT_EQ(k.size(), d.size() + 1);
    EXPECT_TRUE(std::equal(d.begin(), d.end(), k.begin()));
    EXPECT_EQ(k.back(), "zz");
    EXPECT_EQ(c["tf"], "1h");
    // Valid JSON of the wrong kind is an error, not a reason to fall back to the defaults.
    escribir(generador::CONFIG(), "[1]");
    EXPECT_THROW(estado(), comun::Error);
}

TEST_F(Estado, ResumenesDelBanco) {
    // The three entries cover the forms a stored record can take: null, false, an empty object and
    // a filled one. The summary reduces each to a single value, so G2's examen becomes false, its
    // reserva true and its estres the verdict text.
    escribir(generador::BANCO(), R"([
        {"id": "G1", "examen": null, "reserva": false, "nota": 3},
        {"id": "G2", "examen": {"aprobado": false}, "reserva": {"aprobada": true}, "estres": {"veredicto": "error"}},
        {"id": "G3", "examen": {}, "reserva": null}])");
    escribir(generador::RESULTADOS(), R"({"G3": {"examen": {"aprobado": true}}})");
    const Json b = estado()["banco"];
    ASSERT_EQ(b.size(), 3u);
    // The stored entry has four fields and the summary sixteen. Fields the entry lacks, such as
    // estres and grupo, come out as null instead of being left out.
    EXPECT_EQ(b[0].size(), 16u);
    EXPECT_EQ(claves(b[0]).back(), "confianza");
    EXPECT_TRUE(b[0]["examen"].is_null());
    // The bank stores false here, yet the summary says null. A false in the summary comes from a
    // record that says it did not pass, as with G2's examen.
    EXPECT_TRUE(b[0]["reserva"].is_null());
    EXPECT_TRUE(b[0]["estres"].is_null());
    EXPECT_TRUE(b[0]["grupo"].is_null());
    EXPECT_EQ(b[0]["nota"], 3);
    EXPECT_TRUE(b[0]["confianza"].is_object());  // scored without a results record
    EXPECT_EQ(b[1]["examen"], false);
    EXPECT_EQ(b[1]["reserva"], true);
    EXPECT_EQ(b[1]["estres"], "error");
    EXPECT_EQ(b[2]["examen"], true);  // laid over from the results file

    // A replaced bank file is read again.
    escribir(generador::BANCO(), R"([{"id": "G9", "examen": null, "reserva": null}])");
    EXPECT_EQ(estado()["banco"][0]["id"], "G9");
    // A null examen was accepted just above, so it is the key that is required, not a value. One
    // such entry fails the whole call; it is not skipped.
    escribir(generador::BANCO(), R"([{"id": "G9", "reserva": null}])");
    EXPECT_THROW(estado(), std::exception);  // an entry without "examen" fails the snapshot
}

TEST_F(Estado, VocabularioDelEditor) {
    const Json e = vocabulario_editor();
    EXPECT_EQ(claves(e), (std::vector<std::string>{"rangos", "campos", "tf_sup", "sin_tf"}));
    const auto sin_tf = e["sin_tf"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::is_sorted(sin_tf.begin(), sin_tf.end()));
    int rangos = 0, listas = 0;
    for (const auto& fc : generador::FILTRO_CAMPOS()) {
        // The lists are matched by position: item i of e["campos"] for a filter describes field i
        // of the same filter in FILTRO_CAMPOS, and element 1 of that item is its specification. A
        // range gives an object with two limits, a set of values gives an array. A missing filter
        // or item makes at() throw, which fails the test.
        const Json& campos = e["campos"].at(std::string(fc.filtro));
        for (std::size_t i = 0; i < fc.campos.size(); ++i) {
            const Json& spec = campos.at(i).at(1);
            if (fc.campos[i].forma == generador::FormaCampo::rango) {
                ++rangos;
                ASSERT_TRUE(spec.is_object());
                EXPECT_EQ(spec.at("rango").size(), 2u);
            } else if (fc.campos[i].forma == generador::FormaCampo::valores) {
                ++listas;
                EXPECT_TRUE(spec.is_array());
            }
        }
    }
    // Without these counts the loop would also pass if no field had either form, having checked
    // nothing.
    EXPECT_GT(rangos, 0);
    EXPECT_GT(listas, 0);
}

TEST_F(Estado, ArchivadasRecientes) {
    const auto arch = generador::_arch().first;
    EXPECT_EQ(archivadas_recientes(), Json::array());
    // A window that starts inside a line and inside a two-byte character.
    std::string relleno = "{\"id\": \"Gviejo\", \"x\": \"";
    while (relleno.size() < 130000) relleno += "ñ";
    // The prefix is 23 bytes and each added character two, so the loop steps over 130000 and stops
    // at 130001; this ending makes a line of 130004 bytes. Its id must not appear in the list,
    // because only the tail of the line falls inside the window and that piece is dropped.
    relleno += "\"}\n";
    escribir(arch, relleno);
    anadir(arch, R"({"id": "G1", "examen": {"hora": "01/02/2026 10:00", "criterios": [["a", true], ["b", false], ["c", null]]}})"
                 "\n");
    anadir(arch, "{\"id\": \"G2\"}\n");
    // Taken as a baseline because the counter is not reset between tests and the call on the
    // missing file came earlier. Only differences from it are meaningful.
    const auto antes = lecturas_archivo();
    Json l = archivadas_recientes();
    ASSERT_EQ(l.size(), 2u) << l;
    // falla names the criteria whose value is not true, so null counts as failed along with false:
    // a is left out, b and c are kept. An entry without examen, like G2, gives a null hora and an
    // empty list.
    EXPECT_EQ(comun::escribir_json(l[0]), R"({"id": "G1", "hora": "01/02/2026 10:00", "falla": ["b", "c"]})");
    EXPECT_EQ(comun::escribir_json(l[1]), R"({"id": "G2", "hora": null, "falla": []})");
    EXPECT_EQ(archivadas_recientes(), l);
    // Two calls, one read: the second was answered from the cache. Appending G3 below changes the
    // file, and the next call brings the count to two.
    EXPECT_EQ(lecturas_archivo(), antes + 1);
    anadir(arch, "{\"id\": \"G3\"}\n");
    EXPECT_EQ(archivadas_recientes().size(), 3u);
    EXPECT_EQ(lecturas_archivo(), antes + 2);
    EXPECT_EQ(archivadas_recientes(1).size(), 3u);  // unchanged file: the cached list
}

TEST_F(Estado, EstrategiaPorId) {
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": null, "reserva": null, "de": "banco"}])");
    escribir(generador::archivo_probadas(), "{\"id\": \"G1\", \"de\": \"probadas\"}\n{\"id\": \"G3\", \"de\": \"probadas\"}\n");
    escribir(generador::_arch().first,
             "{\"id\": \"G2\", \"de\": \"suspendidas\"}\n{\"id\": \"G3\", \"de\": \"suspendidas\"}\n"
             "{\"id\": \"G000123\", \"de\": \"suspendidas\"}\n");
    struct Caso {
        const char* consulta;
        int codigo;
        const char* de;
    };
    // The cases fix the search order: bank, then probadas, then suspendidas. G1 is in the first
    // two and comes from the bank; G3 is in both archives and comes from probadas. G00012 is only
    // the beginning of the stored G000123, so it must not match: ids are compared whole.
    for (const Caso& c : {Caso{"G1", 200, "banco"}, Caso{"G2", 200, "suspendidas"}, Caso{"G3", 200, "probadas"},
                          Caso{"G00012", 404, nullptr}, Caso{"", 404, nullptr}}) {
        Peticion p{"/api/estrategia", {{"id", c.consulta}}, {}};
        const auto r = ruta_estrategia(p);
        EXPECT_EQ(r.estado, c.codigo) << c.consulta;
        if (c.de)
            EXPECT_EQ(comun::leer_json(r.cuerpo)["de"], c.de) << c.consulta;
        else
            EXPECT_EQ(r.cuerpo, "{}");
    }
    // An archive-only id has no detail; an unknown export id writes nothing.
    EXPECT_EQ(ruta_detalle(Peticion{"/api/detalle", {{"id", "G2"}}, {}}).cuerpo, "{}");
    EXPECT_EQ(ruta_exportar(Peticion{"/api/exportar", {{"id", "G77"}}, {}}).estado, 404);
    EXPECT_EQ(ruta_exportar(Peticion{"/api/exportar", {{"id", "../x"}}, {}}).estado, 404);
}

// The record tells the page before the click why its Expert Advisor would be refused; a record
// the check cannot read goes as it is.
TEST_F(Estado, EstrategiaConLaNegativaDelExpertAdvisor) {
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": null, "reserva": null, "n": 4},
                                     {"id": "G2", "examen": null, "reserva": null, "n": 1},
                                     {"id": "G3", "examen": null, "reserva": null}])");
    // G1 has n = 4 and gets the refusal text. G2 has n = 1, and the empty string means no refusal,
    // so the key is not added. G3 has no n, so the check itself fails, and the route still answers
    // with the record.
    VECINOS().negativa_ea = [](const Json& x) {
        return comun::entero(comun::en(x, "n"), "n") > 3 ? std::string("G1 no se exporta.") : std::string();
    };
    auto pedir = [](const char* id) { return comun::leer_json(ruta_estrategia(Peticion{"/api/estrategia", {{"id", id}}, {}}).cuerpo); };
    EXPECT_EQ(pedir("G1")["negativa_mt5"], "G1 no se exporta.");
    EXPECT_FALSE(pedir("G2").contains("negativa_mt5"));
    EXPECT_EQ(pedir("G3")["id"], "G3");
    EXPECT_FALSE(pedir("G3").contains("negativa_mt5"));
}

// The bank routes share one parse, made again at the first request after the bank or the
// results file changed on disk.
TEST_F(Estado, CambioDelBancoSeVeEnLaSiguientePeticion) {
    auto pedir = [](const char* id) {
        const auto r = ruta_estrategia(Peticion{"/api/estrategia", {{"id", id}}, {}});
        return r.estado == 200 ? comun::leer_json(r.cuerpo) : Json();
    };
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": null, "reserva": null, "de": "uno"}])");
    EXPECT_EQ(pedir("G1")["de"], "uno");
    const auto primera = banco_leido();
    EXPECT_EQ(banco_leido(), primera);
    EXPECT_TRUE(pedir("G2").is_null());

    // This changes the results file and leaves the bank alone. G1's examen is null in the bank, so
    // the value seen next can only have been laid over from the results.
    generador::guardar_resultado("G1", "examen", j(R"({"aprobado": true})"));
    EXPECT_EQ(pedir("G1")["examen"], j(R"({"aprobado": true})"));

    // Another process rewrites the bank with text of the same length, then adds an entry.
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": null, "reserva": null, "de": "dos"}])");
    // "uno" and "dos" have the same length, so the file size alone could not reveal this change.
    // The examen saved earlier is still laid over the rewritten entry.
    EXPECT_EQ(pedir("G1")["de"], "dos");
    EXPECT_EQ(pedir("G1")["examen"], j(R"({"aprobado": true})"));
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": null, "reserva": null, "de": "dos"},
                                     {"id": "G2", "examen": null, "reserva": null, "de": "tres"}])");
    EXPECT_EQ(pedir("G2")["de"], "tres");
    EXPECT_NE(banco_leido(), primera);
}

TEST_F(Estado, DetalleQueFalla) {
    // The id exists but gen is a number, so the detail cannot be computed. The failure becomes a
    // 500 with an "error" key, whereas an id that has no detail gets an empty object.
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": null, "reserva": null, "gen": 7}])");
    const auto r = ruta_detalle(Peticion{"/api/detalle", {{"id", "G1"}}, {}});
    EXPECT_EQ(r.estado, 500);
    EXPECT_TRUE(comun::leer_json(r.cuerpo).contains("error"));
}

// Gives each entry as "name|content" in archive order, so one vector comparison covers names,
// contents and order. Data that does not open as a zip gives an empty list.
std::vector<std::string> entradas_zip(const std::string& datos) {
    zip_error_t e;
    zip_error_init(&e);
    // The 0 tells libzip not to free the buffer: datos keeps ownership and must stay alive until
    // zip_close.
    auto* fuente = zip_source_buffer_create(datos.data(), datos.size(), 0, &e);
    auto* z = zip_open_from_source(fuente, ZIP_RDONLY, &e);
    std::vector<std::string> out;
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string c(st.size, '\0');
        auto* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, c.data(), st.size);
        zip_fclose(f);
        out.push_back(std::string(st.name) + "|" + c);
    }
    zip_close(z);
    return out;
}

TEST_F(Estado, DescargaDelExpertAdvisor) {
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": null, "reserva": null, "n": 1},
                                     {"id": "G3", "examen": null, "reserva": null, "n": 3},
                                     {"id": "G4", "examen": null, "reserva": null, "n": 0}])");
    // n sets how many files the export has. With 0 it is refused; with 1 the route sends nombre
    // and codigo directly, hence "uno" and not the "c0" of the list; with 3 it packs archivos into
    // a zip.
    VECINOS().exportar_ea = [](const Json& x) {
        const int n = x["n"].get<int>();
        if (n == 0) return j(R"({"ok": false, "texto": "No se puede exportar."})");
        Json r = j(R"({"ok": true, "texto": "", "nombre": "EA_0.mq5", "codigo": "uno\r\n", "archivos": []})");
        for (int i = 0; i < n; ++i)
            r["archivos"].push_back(Json{{"nombre", "EA_" + std::to_string(i) + ".mq5"}, {"codigo", "c" + std::to_string(i)}});
        return r;
    };
    auto uno = ruta_mt5(Peticion{"/api/mt5", {{"id", "G1"}}, {}});
    EXPECT_EQ(uno.estado, 200);
    EXPECT_EQ(uno.tipo, "application/octet-stream");
    EXPECT_EQ(uno.adjunto, "EA_0.mq5");
    // The route puts the three-byte UTF-8 mark before the code and leaves the CRLF as it was.
    // Inside the zip every file gets its own mark.
    EXPECT_EQ(uno.cuerpo, "\xEF\xBB\xBFuno\r\n");

    auto tres = ruta_mt5(Peticion{"/api/mt5", {{"id", "G3"}}, {}});
    EXPECT_EQ(tres.adjunto, "Orvanta_G3_cartera.zip");
    // The literals are split after \xBF because a hexadecimal escape takes every hex digit that
    // follows, and the c of "c0" is one.
    EXPECT_EQ(entradas_zip(tres.cuerpo), (std::vector<std::string>{"EA_0.mq5|\xEF\xBB\xBF" "c0", "EA_1.mq5|\xEF\xBB\xBF" "c1",
                                                                   "EA_2.mq5|\xEF\xBB\xBF" "c2"}));

    auto no = ruta_mt5(Peticion{"/api/mt5", {{"id", "G4"}}, {}});
    // A refused export is still a 200. What tells it from a download is the plain text type, with
    // the reason as the body.
    EXPECT_EQ(no.estado, 200);
    EXPECT_EQ(no.tipo, "text/plain; charset=utf-8");
    EXPECT_EQ(no.cuerpo, "No se puede exportar.");
    for (const char* id : {"", "G9", "g1", "G1/.."}) {
        auto r = ruta_mt5(Peticion{"/api/mt5", {{"id", id}}, {}});
        EXPECT_EQ(r.estado, 404) << id;
        EXPECT_EQ(r.cuerpo, "Estrategia no encontrada");
        EXPECT_EQ(r.tipo, "text/plain; charset=utf-8");
    }
}

// On the wire the download carries its name and none of the page's fixed headers.
TEST_F(Estado, DescargaPorHttp) {
    escribir(generador::BANCO(), R"([{"id": "G1", "examen": null, "reserva": null}])");
    VECINOS().exportar_ea = [](const Json&) {
        return j(R"({"ok": true, "texto": "", "nombre": "Orvanta_G1.mq5", "codigo": "x", "archivos": []})");
    };
    // Static storage lets the table outlive both servers made from m.
    static const std::array<Ruta, 2> tabla{{{"/api/mt5", false, ruta_mt5}, {"/api/estrategia", false, ruta_estrategia}}};
    Marco m;
    m.rutas = tabla;
    m.accion = [](const Json&) { return Resultado{false, ""}; };
    // This server only binds, to obtain a port number for m.puerto, and never serves. The second
    // one is built after that value is set and listens on a port of its own, so the Host header
    // below names m.puerto and not the port the client connects to.
    Servidor s(m);
    m.puerto = s.enlazar(0);
    ASSERT_GT(m.puerto, 0);
    Servidor real(m);
    const int puerto = real.enlazar(0);
    std::thread hilo([&] { real.servir(); });
    httplib::Client c("127.0.0.1", puerto);
    const httplib::Headers host{{"Host", "127.0.0.1:" + std::to_string(m.puerto)}};
    auto r = c.Get("/api/mt5?id=G1", host);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Orvanta_G1.mq5\"");
    // Three bytes of UTF-8 mark plus the single "x".
    EXPECT_EQ(r->get_header_value("Content-Length"), "4");
    EXPECT_FALSE(r->has_header("Cache-Control"));
    EXPECT_FALSE(r->has_header("X-Frame-Options"));
    // With the parameter repeated, the first value wins. This ordinary route also shows the
    // contrast in headers: it does send Cache-Control.
    r = c.Get("/api/estrategia?id=G1&id=G2", host);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(comun::leer_json(r->body)["id"], "G1");
    // The server has to be stopped before the join, which waits for servir() to return.
    real.parar();
    hilo.join();
}

}  // namespace
}  // namespace servidor

/*
 * Checks how an archived entry is found by id across the two archive files, and how the options of
 * `BusquedaArchivo` change which line wins. The tests append raw lines, damaged ones included, and
 * tell the results apart by their `marca` text. The search looks in the file of tried entries
 * before the suspended one, so the same id in both gives the former.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/archivos.hpp"
#include "common/errores.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/banco/archivos_banco.hpp"
#include "generator/tests/carpeta_datos.hpp"

namespace fs = std::filesystem;
using comun::Json;
using generador::BusquedaArchivo;

namespace {

class BuscarArchivada : public prueba::CarpetaDatos {
   protected:
    static void escribir(const fs::path& archivo, const std::string& texto) { comun::anexar(archivo, texto); }
    // Separates two outcomes that must not be confused: nothing found, and an entry found that has
    // no mark.
    static std::string marca(const std::optional<Json>& e) {
        return e ? e->value("marca", std::string("(sin marca)")) : std::string("(nada)");
    }
};

// The lines are chosen so that a different one wins under each policy: one cites G00012 only as
// `padre`, one has a longer id that begins with it, one ends in a carriage return, one is damaged,
// and the last has its id behind 40 characters of padding.
TEST_F(BuscarArchivada, PoliticasDeLectura) {
    const std::string relleno(40, 'x');
    escribir(generador::archivo_probadas(), R"({"id": "G00099", "padre": "G00012", "marca": "otra"})"
                                            "\n"
                                            R"({"id": "G000123", "marca": "prefijo"})"
                                            "\n"
                                            R"({"id": "G00012", "marca": "primera"})"
                                            "\r\n"
                                            "{roto \"G00012\"\n"
                                            R"({"id": "G00012", "marca": "ultima"})"
                                            "\n"
                                            R"({"relleno": ")" +
                                                relleno +
                                                R"(", "id": "G00012", "marca": "lejos"})"
                                                "\n");
    escribir(generador::_arch().first, R"({"id": "G00012", "marca": "suspendida"})"
                                       "\n");

    struct Caso {
        const char* nombre;
        BusquedaArchivo como;
        const char* marca;
    };
    BusquedaArchivo ultima;
    ultima.ultima = true;
    ultima.saltar_danadas = true;
    BusquedaArchivo ventana = ultima;
    // The last line opens with 13 characters and 40 of padding, so its id starts past the first 40
    // and the line is not seen. The winner becomes the one before it, "ultima".
    ventana.ventana = 40;
    BusquedaArchivo cualquiera;
    // Without the same-id rule a mention is enough, so the first line wins through its `padre`.
    cualquiera.mismo_id = false;
    const Caso casos[] = {
        {"la primera con el mismo id", {}, "primera"},
        {"la última, saltando la dañada", ultima, "lejos"},
        {"la última que lo cita en sus 40 primeros caracteres", ventana, "ultima"},
        {"cualquier línea que lo cite", cualquiera, "otra"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(marca(generador::buscar_archivada("G00012", caso.como)), caso.marca);
    }
    // The damaged line that cites the id fails unless told to pass it over.
    BusquedaArchivo estricta = ultima;
    estricta.saltar_danadas = false;
    // It fails although a good match follows the damaged line: looking for the last match does not
    // spare the earlier lines that cite the id.
    EXPECT_THROW(generador::buscar_archivada("G00012", estricta), comun::ErrorJson);
    // Every line parsed: the damaged one fails even for another id.
    BusquedaArchivo todas;
    // Turns off the sieve that skips lines not citing the id before they are parsed. With it on,
    // as in the next search, G00099 is found in spite of the damaged line.
    todas.cribar = false;
    todas.ultima = true;
    EXPECT_THROW(generador::buscar_archivada("G00099", todas), comun::ErrorJson);
    EXPECT_EQ(marca(generador::buscar_archivada("G00099")), "otra");
    EXPECT_EQ(marca(generador::buscar_archivada("G000123")), "prefijo");
}

// A missing file counts as having no match. The tried entry is written second and still wins, so
// the order of the files decides, not the order of writing.
TEST_F(BuscarArchivada, OrdenDeLosArchivos) {
    EXPECT_FALSE(generador::buscar_archivada("G00012"));  // neither file exists
    escribir(generador::_arch().first, R"({"id": "G00012", "marca": "suspendida"})"
                                       "\n");
    EXPECT_EQ(marca(generador::buscar_archivada("G00012")), "suspendida");
    escribir(generador::archivo_probadas(), R"({"id": "G00012", "marca": "probada"})"
                                            "\n");
    EXPECT_EQ(marca(generador::buscar_archivada("G00012")), "probada");
    EXPECT_FALSE(generador::buscar_archivada("G00013"));
}

}  // namespace

#pragma once
// The generator's files in its bank folder. They are module state, not constants: a study
// may point them at a workflow's folder, so readers ask for a path at the moment of use.
#include <filesystem>

namespace generador {

struct ArchivosGen {
    std::filesystem::path base;    // the bank folder
    std::filesystem::path config;  // "config.json": the generator configuration
    std::filesystem::path estado;  // "estado.json": the generator status
    std::filesystem::path banco;   // "banco.json": the bank
    std::filesystem::path parar;   // "PARAR": its existence asks the generator to stop
    std::filesystem::path resultados;  // "resultados.json": the test results of every strategy
};

// The five files joined onto `base`.
ArchivosGen archivos_en(const std::filesystem::path& base);

// Binds the paths onto the data folder's bank folder (rutas::BANCO()). Runs once; the
// readers below bind on first use too, so start-up order cannot leave them empty.
void iniciar_archivos();
// Binds again from the current data folder (tests that point ORVANTA_DATOS elsewhere).
void reiniciar_archivos();
// Rebinds every path at once; moving `base` alone moves none of the files.
void fijar_archivos(const ArchivosGen& archivos);

ArchivosGen archivos_gen();
std::filesystem::path BASE();
std::filesystem::path CONFIG();
std::filesystem::path ESTADO();
std::filesystem::path BANCO();
std::filesystem::path PARAR();
std::filesystem::path RESULTADOS();

}  // namespace generador

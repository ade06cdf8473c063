#pragma once
// The generator's layer over its JSON files: the bank folder and its files, reads with a
// default, atomic writes, the bank with the test results laid over it, the results file and
// the reserve attempts of the month. Several processes share these files.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "generator/banco/archivos_gen.hpp"

namespace generador {

using comun::Json;

// User texts of the store.
namespace textos {
inline constexpr std::string_view ARCHIVO_DANADO =
    "El archivo %s existe pero no se puede leer; no se sobrescribe.";
inline constexpr std::string_view RESULTADOS_NO_REGISTRO =
    "El archivo %s no guarda un registro de resultados; no se sobrescribe.";
inline constexpr std::string_view BANCO_NO_LISTA = "El banco %s no es una lista de estrategias.";
inline constexpr std::string_view ENTRADA_SIN_ID = "Una estrategia del banco %s no tiene id.";
}  // namespace textos

// The rule exports' folder in the data folder; it does not move with the bank folder, whose
// paths (BASE, BANCO, RESULTADOS, ...) are those of archivos_gen.hpp, read at the moment of use.
std::filesystem::path EXPORTADAS();

// Reserve attempts allowed in one calendar month for the whole bank.
inline constexpr int INTENTOS_RESERVA = 2;

// In-process locks: CERROJO_R guards read-modify-writes of the bank and results files
// (not reentrant); CERROJO guards the shared laboratories of the examinations.
std::mutex& CERROJO_R();
std::mutex& CERROJO();

// The JSON value stored at `ruta`, or `defecto` when the file is missing, unreadable or damaged.
Json leer(const std::filesystem::path& ruta, Json defecto);

// Writes a JSON value atomically in the store's form (one line, ", " and ": ", raw UTF-8, no
// final line end) through whichever writer is installed; failures reach the caller and leave
// the file as it was.
void escribir(const std::filesystem::path& ruta, const Json& datos);
// The store's form of a value, as escribir writes it.
std::string texto_almacen(const Json& datos);
// Writes a text already in the store's form, as escribir would, through the same writer.
void escribir_texto(const std::filesystem::path& ruta, const std::string& texto);
// A writer is given the file and the write itself, which it must run (or fail instead of).
using Escritor = std::function<void(const std::filesystem::path&, const std::function<void()>& escribir)>;
// The store's own write, always callable; the CPU throttle installs a writer around it.
void escribir_propio(const std::filesystem::path& ruta, const Json& datos);
// Installs the writer that escribir uses (nullptr restores the store's own). Done at start-up,
// before any thread runs.
void fijar_escritor(Escritor escritor);

// The results record keys laid over the bank entries when the bank is read.
inline constexpr std::string_view CLAVES_RESULTADOS[] = {"examen", "reserva", "estres", "pro"};

// The record of results that `fuente` gives for a bank id; nullptr when it has none.
using FuenteResultados = std::function<const Json*(const std::string& id)>;
// Lays over every bank entry with a text id the truthy values of `claves` in the record that
// `fuente` gives for that id (a record that is not an object counts as none); true when an
// entry changed. `cambiada` (when given) hears the id of each entry that changed.
bool superponer(Json& banco, const FuenteResultados& fuente, std::span<const std::string_view> claves,
                const std::function<void(const std::string& id)>& cambiada = nullptr);

// The bank with the exam, reserve, stress and robustness results laid over its entries.
// comun::ErrorValor when the bank is not a list of records with "id" or the results file is not
// a record.
Json leer_banco();
// The results file alone (an empty record when missing); comun::ErrorValor when it is not a record.
Json leer_resultados();

// leer_banco for a rewrite: a bank or results file that exists but cannot be read or parsed,
// a bank that is not a list and results that are not a record fail with comun::ErrorArchivo
// and stay as they are. Writers take CERROJO_R() and then tareas::candado(BANCO()) first.
Json leer_banco_para_reescribir();

// Reads a bank or results file for a rewrite: the value, `vacio` when the file is missing, and
// comun::ErrorArchivo when it exists but cannot be read or parsed (a rewrite would lose it).
Json leer_para_reescribir(const std::filesystem::path& ruta, Json vacio);

// Writes the bank list, refusing (comun::ErrorArchivo) when the current bank file exists but
// is damaged. Callers hold tareas::candado(BANCO()) across their read-modify-write.
void escribir_banco(const Json& banco);

// One read-modify-write of the bank file under its inter-process lock: reads the bank (a
// missing file is an empty list, a damaged one fails with comun::ErrorArchivo and stays as it
// is), lets `cambio` change the list and writes it back.
void reescribir_banco(const std::function<void(Json& banco)>& cambio);

// Sets key `k` of the results record of strategy `ident` to `v`, under CERROJO_R and the
// inter-process lock of the results file. A damaged results file is left as it is and the
// store fails with comun::ErrorArchivo.
void guardar_resultado(const std::string& ident, const std::string& k, const Json& v);
// The same store for a caller that already holds CERROJO_R() (and, taken after it, the bank's
// file lock): takes the results file's lock only, since neither lock is re-entrant.
void guardar_resultado_bajo_cerrojo(const std::string& ident, const std::string& k, const Json& v);

// Reserve attempts counted in the calendar month (local time) of `ahora`.
int intentos_usados(std::chrono::system_clock::time_point ahora);
// The same count over a results record already read; comun::ErrorValor when it is not a record.
int intentos_usados(const Json& resultados, std::chrono::system_clock::time_point ahora);
int intentos_usados();

}  // namespace generador

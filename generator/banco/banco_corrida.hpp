#pragma once
// The bank a generation run holds, and its meeting with the bank file after every generation.
// Other processes change that file during a run (exam and reserve results, archives, a
// hand-made save, a second generator on the same folder): what they added stays.
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/archivos.hpp"
#include "common/json.hpp"
#include "generator/banco/archivos_banco.hpp"

namespace generador {

using comun::Json;

// The exam and reserve records: the results a run copies into the entries it holds.
inline constexpr std::string_view CLAVES_PROTECCION[] = {"examen", "reserva"};

class BancoCorrida {
public:
    // The bank as the run starts, results laid over it. A damaged bank file fails with
    // comun::ErrorArchivo and stays as it is: the run would overwrite it with its own list.
    static BancoCorrida leer();

    const Json& lista() const { return lista_; }
    // Offers a new entry under the bank's admission rules (al_banco); true when it is in.
    bool admitir(const Json& entrada);

    // What the file brought that the run did not hold.
    struct Llegadas {
        std::vector<std::string> ids, claves;  // ids and bank keys of the entries taken in
    };
    // Brings the list up to date with the file; the caller holds tareas::candado(BANCO()).
    // Results of the entries it holds are copied in; while the file is the one this run last
    // wrote, only from the results file. Otherwise the file changed under the run: the exam
    // and reserve records come from it, and every entry of it that this run never held is
    // taken in, at the end, in the file's order. Entries in `arch` leave the list.
    Llegadas al_dia(const Archivadas& arch);
    // Writes the list when the file is not the run's own or the list changed; the caller
    // holds the bank's lock from al_dia on.
    void guardar();

private:
    explicit BancoCorrida(Json lista);
    // The list in the store's form, with the texts of the entries written before that did not
    // change since: entries change only when al_dia lays results over them (admission adds
    // and removes whole entries), so only new and changed entries are written out again.
    std::string texto();

    Json lista_;
    std::optional<comun::Huella> escrito_;  // the bank file as this run last wrote it
    std::string escrito_texto_;             // and its bytes
    bool propio_ = false;                   // the file was that one at the last al_dia
    bool cambiado_ = false;                 // the list differs from that file
    std::unordered_set<std::string> ids_;   // every id this run has held
    std::unordered_map<std::string, std::string> textos_;  // by id, of unchanged entries
};

}  // namespace generador

#pragma once
// The state snapshot the page polls, the recent failures of the archive and the strategy
// routes that read the bank and its archives.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "server/servidor.hpp"

namespace servidor {

// The whole snapshot: 23 keys in the page's order. Reads only; the bank and the results file
// are parsed again only when either file changed.
Json estado();
// The summary of one bank entry (16 keys); `res` is its record of the results file ({} when none).
Json resumen_estrategia(const Json& entrada, const Json& res);
// The editor vocabulary: rangos, campos (bounds as {"rango": [lo, hi]}), tf_sup, sin_tf sorted.
Json vocabulario_editor();
// The last `n` lines of the failed-exam archive as {id, hora, falla}, oldest first; the file is
// read again only when it changed.
Json archivadas_recientes(std::size_t n = 30);
// The bank with the results laid over its entries (leer_banco) and the results file as read
// (any JSON value; an empty record when missing), parsed again only when the bank or the
// results file changed; shared by every route that reads them.
std::shared_ptr<const Json> banco_leido();
std::shared_ptr<const Json> resultados_leidos();
// Forgets the parsed bank and archive (benchmarks measure the parse itself).
void olvidar_caches();
// How many times archivadas_recientes read the archive (tests).
std::size_t lecturas_archivo();

// A bank entry by exact id, else a line of the tested archive, else of the failed-exam archive.
std::optional<Json> estrategia_por_id(const std::string& id);

}  // namespace servidor

#pragma once
// The one-time blind-winner migration of a data folder: the bank keeps its blind winners and
// protected entries, and archived blind winners come back, best score first, as far as the
// bank's size limit allows. A marker in the bank folder makes it run once.
#include <filesystem>

namespace generador {

// The marker ".migracion_ciegas" in the current bank folder.
std::filesystem::path MARCA_MIGRACION();

// Runs the migration unless the marker exists; the number of entries that came back (0 with
// the marker). A damaged bank fails with comun::ErrorArchivo and writes nothing, the marker
// included. The ids file, the bank, the archive and the marker are written in this order, so
// an interrupted run loses no strategy and runs again at the next start.
int migrar_banco_ciegas();

}  // namespace generador

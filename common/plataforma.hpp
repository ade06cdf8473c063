#pragma once
// What the rest of the system asks of the operating system: environment, folders, clocks,
// the executable's location. POSIX is built here; other systems sit behind #ifdef.
#include <cstddef>
#include <filesystem>
#include <ctime>
#include <optional>
#include <string>

namespace comun {

enum class Sistema { linux, macos, windows };

// The system this build runs on.
Sistema sistema_actual();

// An environment variable, or nothing when it is unset.
std::optional<std::string> entorno(const char* nombre);
// Sets an environment variable for this process and the processes it starts.
void fijar_entorno(const char* nombre, const std::string& valor);

// The user's home folder as the platform reports it.
std::filesystem::path carpeta_personal();

// This program's own executable.
std::filesystem::path ruta_ejecutable();

// The folder holding the shared object (or executable) that contains `direccion`.
std::filesystem::path carpeta_de(const void* direccion);

int pid_actual();

// A moment as local time in strftime form (e.g. "%d/%m/%Y %H:%M").
std::string hora_local_texto(std::time_t segundos, const char* formato);

// Seconds since 1970-01-01 UTC (wall clock, may jump).
double reloj_pared();
// Seconds on a steady clock, for elapsed times.
double reloj_monotono();
// CPU seconds used by this process (user + system).
double tiempo_cpu();

// Asks for large pages over a buffer about to be filled with hundreds of megabytes: spares
// most page faults. Only the whole large pages inside the buffer; nothing outside Linux.
void paginas_grandes(const void* datos, std::size_t bytes);

// For a process that keeps making and dropping whole-series buffers: the allocator keeps
// freed memory for reuse instead of handing it back and faulting fresh zeroed pages in.
void retener_memoria_liberada();

}  // namespace comun

#pragma once
// How the process's allocator spreads its heaps over threads.
#include <cstddef>

namespace comun {

// At most `arenas` allocator arenas for the threads started from now on (glibc; elsewhere
// nothing): threads beyond them share one, so what one frees another reuses instead of each
// keeping a heap of its own.
void limitar_arenas(std::size_t arenas);

}  // namespace comun

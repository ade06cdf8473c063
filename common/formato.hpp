#pragma once
// printf-style user texts: the patterns live in each module's texts header, so code and tests
// share one spelling; this fills them in.
#include <algorithm>
#include <cstdio>
#include <string>

namespace comun {

// `patron` filled with `args` as std::snprintf does (%s takes a const char*).
template <class... Args>
std::string formato(const char* patron, Args... args) {
    const int largo = std::snprintf(nullptr, 0, patron, args...);
    std::string r(static_cast<std::size_t>(std::max(largo, 0)), '\0');
    std::snprintf(r.data(), r.size() + 1, patron, args...);
    return r;
}

}  // namespace comun

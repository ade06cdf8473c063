#include "challenge/texto_unicode.hpp"

#include <cwctype>
#include <vector>

#ifdef _WIN32
#include <locale.h>
#else
#include <locale.h>
#include <wctype.h>

#include "common/utf8.hpp"
#endif

namespace fondeo {

namespace {

// Decodes one well-formed sequence at s[i]; returns false on a bad one.
bool decodificar(std::string_view s, std::size_t& i, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    int largo;
    char32_t minimo;
    if (b < 0x80) {
        cp = b;
        ++i;
        return true;
    } else if ((b >> 5) == 0x6) {
        largo = 2, cp = b & 0x1F, minimo = 0x80;
    } else if ((b >> 4) == 0xE) {
        largo = 3, cp = b & 0x0F, minimo = 0x800;
    } else if ((b >> 3) == 0x1E) {
        largo = 4, cp = b & 0x07, minimo = 0x10000;
    } else {
        return false;
    }
    if (i + static_cast<std::size_t>(largo) > s.size()) return false;
    for (int k = 1; k < largo; ++k) {
        auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c >> 6) != 0x2) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += static_cast<std::size_t>(largo);
    return true;
}

void codificar(std::string& out, char32_t cp) { comun::anexar_utf8(out, cp); }

bool espacio(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Character classes come from the system's UTF-8 tables; without them, Latin-1 is handled here.
struct Clases {
#ifdef _WIN32
    _locale_t loc = _create_locale(LC_CTYPE, ".UTF8");
    bool alnum(char32_t c) const { return c <= 0xFFFF && loc ? _iswalnum_l(static_cast<wint_t>(c), loc) : latin_alnum(c); }
    char32_t menor(char32_t c) const { return c <= 0xFFFF && loc ? _towlower_l(static_cast<wint_t>(c), loc) : latin_menor(c); }
#else
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    bool alnum(char32_t c) const { return loc ? iswalnum_l(static_cast<wint_t>(c), loc) != 0 : latin_alnum(c); }
    char32_t menor(char32_t c) const { return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : latin_menor(c); }
#endif
    static bool latin_alnum(char32_t c) {
        if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
    }
    static char32_t latin_menor(char32_t c) {
        if (c >= 'A' && c <= 'Z') return c + 32;
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
        return c;
    }
};

const Clases& clases() {
    static const Clases c;
    return c;
}

}  // namespace

bool utf8_valido(std::string_view s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();)
        if (!decodificar(s, i, cp)) return false;
    return true;
}

std::string_view recortar(std::string_view s) {
    std::size_t primero = s.size(), fin = 0;
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t a = i;
        if (!decodificar(s, i, cp)) {
            i = a + 1;
            cp = 0xFFFD;
        }
        if (espacio(cp)) continue;
        if (primero == s.size()) primero = a;
        fin = i;
    }
    if (primero == s.size()) return {};
    return s.substr(primero, fin - primero);
}

std::string limpiar_id(std::string_view s, std::size_t maximo) {
    const auto& c = clases();
    std::string out;
    std::size_t n = 0;
    char32_t cp;
    for (std::size_t i = 0; i < s.size() && n < maximo;) {
        std::size_t a = i;
        if (!decodificar(s, i, cp)) {
            i = a + 1;
            continue;
        }
        char32_t m = c.menor(cp);
        if (m == '_' || m == '.' || c.alnum(m)) {
            codificar(out, m);
            ++n;
        }
    }
    return out;
}

}  // namespace fondeo

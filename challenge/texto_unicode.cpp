/*
 * Reduces a text to the characters allowed in an id. limpiar_id() decodes UTF-8 one code point at
 * a time, lower-cases it and keeps letters, digits, '_' and '.', using the system locale or, if
 * that cannot be opened, Latin-1 rules.
 */
#include "challenge/texto_unicode.hpp"

#include <locale.h>
#include <wctype.h>
#ifdef _WIN32
#include <ctype.h>  // _iswalnum_l and _towlower_l
#endif

#include <cwctype>

#include "common/utf8.hpp"

namespace fondeo {

namespace {

void codificar(std::string& out, char32_t cp) { comun::anexar_utf8(out, cp); }

// Character classes come from the system's UTF-8 tables; without them, Latin-1 is handled here.
struct Clases {
#ifdef _WIN32
    _locale_t loc = _create_locale(LC_CTYPE, ".UTF8");
    // wint_t has 16 bits on Windows, so a larger code point would be cut to a different character.
    bool alnum(char32_t c) const { return c <= 0xFFFF && loc ? _iswalnum_l(static_cast<wint_t>(c), loc) : latin_alnum(c); }
    char32_t menor(char32_t c) const { return c <= 0xFFFF && loc ? _towlower_l(static_cast<wint_t>(c), loc) : latin_menor(c); }
#else
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    bool alnum(char32_t c) const { return loc ? iswalnum_l(static_cast<wint_t>(c), loc) != 0 : latin_alnum(c); }
    char32_t menor(char32_t c) const { return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : latin_menor(c); }
#endif
    static bool latin_alnum(char32_t c) {
        if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // 0xD7 and 0xF7 are the signs × and ÷, which sit among the letters.
        return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
    }
    static char32_t latin_menor(char32_t c) {
        if (c >= 'A' && c <= 'Z') return c + 32;
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
        return c;
    }
};

const Clases& clases() {
    // Opened on first use and kept until the process ends.
    static const Clases c;
    return c;
}

}  // namespace

// maximo counts code points, not bytes: 30 letters "é" take 60 bytes.
std::string limpiar_id(std::string_view s, std::size_t maximo) {
    const auto& c = clases();
    std::string out;
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size() && n < maximo;) {
        const std::size_t a = i;
        const char32_t cp = comun::leer_utf8(s, i);
        // leer_utf8 has already moved i forward, so skipping here cannot loop forever.
        if (comun::malformada(s, a, i, cp)) continue;
        char32_t m = c.menor(cp);
        if (m == '_' || m == '.' || c.alnum(m)) {
            codificar(out, m);
            ++n;
        }
    }
    return out;
}

}  // namespace fondeo

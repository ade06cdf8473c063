#pragma once
// UTF-8 as RFC 3629 defines it: encoding one code point, and a strict decoder shared by the
// JSON codec and the text helpers. Text read from files may hold any bytes; what is written
// back must always be valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace comun {

inline constexpr char32_t REEMPLAZO = 0xFFFD;  // what an ill-formed sequence reads as
inline constexpr std::string_view REEMPLAZO_UTF8 = "\xEF\xBF\xBD";

inline void anexar_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the sequence at s[i] and moves i past it. Overlong forms, encoded surrogates, code
// points above U+10FFFF, lead bytes C0, C1 and F5-FF, and cut sequences are ill-formed: they
// read as REEMPLAZO and i moves past the longest start of a valid sequence (at least one
// byte), so one bad byte never swallows the good text after it. i < s.size() on entry.
inline char32_t leer_utf8(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int resto;
    char32_t cp;
    // The second byte's range is what rules out overlong forms, surrogates and > U+10FFFF.
    unsigned char bajo = 0x80, alto = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        resto = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        resto = 2;
        cp = b & 0x0F;
        if (b == 0xE0) bajo = 0xA0;
        if (b == 0xED) alto = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        resto = 3;
        cp = b & 0x07;
        if (b == 0xF0) bajo = 0x90;
        if (b == 0xF4) alto = 0x8F;
    } else {
        return REEMPLAZO;
    }
    for (int k = 0; k < resto; ++k) {
        if (i >= s.size()) return REEMPLAZO;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < bajo || c > alto) return REEMPLAZO;
        bajo = 0x80;
        alto = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    return cp;
}

// Whether leer_utf8 gave `cp` for the bytes s[inicio, fin) because they are ill-formed (a
// well-formed U+FFFD in the text is not).
inline bool malformada(std::string_view s, std::size_t inicio, std::size_t fin, char32_t cp) {
    return cp == REEMPLAZO && s.substr(inicio, fin - inicio) != REEMPLAZO_UTF8;
}

// leer_utf8 that also appends the sequence to `out`: as it stands when well-formed, else as
// REEMPLAZO_UTF8.
inline char32_t copiar_utf8(std::string& out, std::string_view s, std::size_t& i) {
    const std::size_t inicio = i;
    const char32_t cp = leer_utf8(s, i);
    if (malformada(s, inicio, i, cp))
        out += REEMPLAZO_UTF8;
    else
        out.append(s, inicio, i - inicio);
    return cp;
}

// Whether the whole text is well-formed UTF-8.
inline bool utf8_valido(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t inicio = i;
        const char32_t cp = leer_utf8(s, i);
        if (malformada(s, inicio, i, cp)) return false;
    }
    return true;
}

}  // namespace comun

/*
 * Trims, measures, cuts and changes the case of UTF-8 text. Case mapping has two routes: pure
 * ASCII is handled byte by byte, and other text goes to UTF-16, through one ICU function and back.
 * Trimming, length and cuts walk the original bytes with leer_utf8 instead, so the views they
 * return point into the caller's text and must not outlive it.
 */
#include "common/texto.hpp"

#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

#include "common/errores.hpp"
#include "common/utf8.hpp"

namespace comun {

namespace {

bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::u16string a_utf16(std::string_view s) {
    std::u16string r(s.size(), u'\0');  // never more units than bytes
    int32_t largo = 0;
    UErrorCode error = U_ZERO_ERROR;
    // Ill-formed bytes become U+FFFD here, so they do not reach the error check below as a
    // failure.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(r.data()), static_cast<int32_t>(r.size()), &largo, s.data(),
                         static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &error);
    // ICU only warns when the result fills the buffer and leaves no room for a terminator;
    // U_FAILURE ignores warnings, and the length comes from largo.
    if (U_FAILURE(error)) throw Error(std::string("texto Unicode no convertible: ") + u_errorName(error));
    r.resize(static_cast<std::size_t>(largo));
    return r;
}

std::string a_utf8(const std::u16string& s) {
    // One UTF-16 unit needs at most three bytes; a surrogate pair needs four for its two units, so
    // this always fits.
    std::string r(s.size() * 3, '\0');
    int32_t largo = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(r.data(), static_cast<int32_t>(r.size()), &largo, reinterpret_cast<const UChar*>(s.data()),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) throw Error(std::string("texto Unicode no convertible: ") + u_errorName(error));
    r.resize(static_cast<std::size_t>(largo));
    return r;
}

// Runs one ICU mapping, growing the buffer once when the mapping lengthens the text.
template <class F>
std::string mapear(std::string_view s, F&& funcion) {
    const std::u16string origen = a_utf16(s);
    std::u16string destino(origen.size() + 8, u'\0');
    for (int intento = 0; intento < 2; ++intento) {
        UErrorCode error = U_ZERO_ERROR;
        const int32_t largo = funcion(reinterpret_cast<UChar*>(destino.data()), static_cast<int32_t>(destino.size()),
                                      reinterpret_cast<const UChar*>(origen.data()),
                                      static_cast<int32_t>(origen.size()), &error);
        // On overflow ICU returns the length it needs, so the second attempt fits. Ten "ŉ" start
        // with 18 units, their upper case needs 20, and the buffer is resized to exactly that.
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            destino.assign(static_cast<std::size_t>(largo), u'\0');
            continue;
        }
        if (U_FAILURE(error)) throw Error(std::string("texto Unicode no convertible: ") + u_errorName(error));
        destino.resize(static_cast<std::size_t>(largo));
        return a_utf8(destino);
    }
    throw Error("texto Unicode no convertible");
}

}  // namespace

bool es_espacio(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view recortar(std::string_view s) {
    // primero equal to s.size() means that no visible character has been found yet. For " a b "
    // primero becomes 1 and fin ends at 4, which gives "a b".
    std::size_t primero = s.size(), fin = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t a = i;
        if (es_espacio(leer_utf8(s, i))) continue;
        if (primero == s.size()) primero = a;
        fin = i;
    }
    if (primero == s.size()) return {};
    return s.substr(primero, fin - primero);
}

std::string mayusculas(std::string_view s) {
    if (ascii(s)) {
        std::string r(s);
        // Only the 26 ASCII letters move, by the fixed distance of 32 between the cases.
        for (char& c : r)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return r;
    }
    return mapear(s, [](UChar* d, int32_t cap, const UChar* o, int32_t n, UErrorCode* e) {
        return u_strToUpper(d, cap, o, n, "", e);
    });
}

std::string minusculas(std::string_view s) {
    if (ascii(s)) {
        std::string r(s);
        for (char& c : r)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return r;
    }
    return mapear(s, [](UChar* d, int32_t cap, const UChar* o, int32_t n, UErrorCode* e) {
        return u_strToLower(d, cap, o, n, "", e);
    });
}

std::string plegar(std::string_view s) {
    // For ASCII, folding and lower case are the same.
    if (ascii(s)) return minusculas(s);
    return mapear(s, [](UChar* d, int32_t cap, const UChar* o, int32_t n, UErrorCode* e) {
        return u_strFoldCase(d, cap, o, n, U_FOLD_CASE_DEFAULT, e);
    });
}

std::size_t largo(std::string_view s) {
    std::size_t n = 0;
    // leer_utf8 advances i by at least one byte even on bad input, so the loop ends.
    for (std::size_t i = 0; i < s.size(); ++n) leer_utf8(s, i);
    return n;
}

std::string_view cortar(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) leer_utf8(s, i);
    return s.substr(0, i);
}

std::string latin1_a_utf8(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    // Without the cast, a byte from 0x80 up would turn negative where char is signed and become a
    // huge code point. 0xF3 is written as C3 B3.
    for (char c : s) anexar_utf8(r, static_cast<unsigned char>(c));
    return r;
}

}  // namespace comun

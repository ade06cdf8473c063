/*
 * Checks the UTF-8 text helpers against literal strings, many written as bytes so that ill-formed
 * input and invisible characters are explicit. Mapping functions must replace bad bytes, whereas
 * trimming and cutting return the original bytes untouched.
 */
#include "common/texto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Texto, MayusculasMinusculasYPlegadoCompletos) {
    struct Caso {
        const char* texto;
        const char* mayus;
        const char* minus;
        const char* plegado;
    };
    // Lowering and folding are different results: "straße" keeps its ß when lowered but folds to
    // "strasse", so only folding makes it equal to "STRASSE". Several rows also change length,
    // which exercises the buffer growth behind the mappings.
    const Caso casos[] = {
        {"eur/usd", "EUR/USD", "eur/usd", "eur/usd"},
        {"straße", "STRASSE", "straße", "strasse"},
        {"ŉ", "ʼN", "ŉ", "ʼn"},
        {"ﬁx", "FIX", "ﬁx", "fix"},
        {"ΣΑΣ ΟΔΟΣ", "ΣΑΣ ΟΔΟΣ", "σας οδος", "σασ οδοσ"},  // final sigma only when lowering
        {"İstanbul", "İSTANBUL", "i̇stanbul", "i̇stanbul"},
        {"Mínimo", "MÍNIMO", "mínimo", "mínimo"},
        {"ǅ", "Ǆ", "ǆ", "ǆ"},
        {"", "", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(comun::mayusculas(c.texto), c.mayus);
        EXPECT_EQ(comun::minusculas(c.texto), c.minus);
        EXPECT_EQ(comun::plegar(c.texto), c.plegado);
    }
}

TEST(Texto, BytesRotosSeReemplazanAlMapear) {
    // The literal is split because a hex escape takes every hex digit after it, and "b" is one.
    EXPECT_EQ(comun::mayusculas("a\xFF" "b"), "A\xEF\xBF\xBD" "B");
    EXPECT_EQ(comun::minusculas("\xC3"), "\xEF\xBF\xBD");  // cut sequence at the end
    EXPECT_EQ(comun::plegar("\xE2\x82 X\xC3\x89"), "\xEF\xBF\xBD x\xC3\xA9");  // a cut sequence is one U+FFFD
}

TEST(Texto, RecortarQuitaEspaciosUnicode) {
    EXPECT_EQ(comun::recortar(" \t Open \r\n"), "Open");
    EXPECT_EQ(comun::recortar("\xC2\xA0" "máx\xE3\x80\x80"), "máx");  // NBSP and ideographic space
    EXPECT_EQ(comun::recortar("\x1C" "a b\x1F"), "a b");
    EXPECT_EQ(comun::recortar("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is no blank
    // A bad byte is not white space: it stops the trim and comes back as it was.
    EXPECT_EQ(comun::recortar(" \xFF "), "\xFF");
    EXPECT_EQ(comun::recortar("  \n"), "");
}

TEST(Texto, LargoYCortesPorCaracter) {
    const std::string s = "añ€𝄞b";  // 1, 2, 3, 4 and 1 bytes
    EXPECT_EQ(comun::largo(s), 5u);
    EXPECT_EQ(comun::cortar(s, 0), "");
    EXPECT_EQ(comun::cortar(s, 2), "añ");
    EXPECT_EQ(comun::cortar(s, 4), "añ€𝄞");
    // Asking for more characters than there are returns the whole text.
    EXPECT_EQ(comun::cortar(s, 99), s);
    // A cut sequence counts as one character and is never joined to its neighbour.
    EXPECT_EQ(comun::largo("a\xE2\x82z"), 3u);
    EXPECT_EQ(comun::cortar("a\xE2\x82z", 2), "a\xE2\x82");
    // Neither byte can start a sequence, so each counts as a character of its own.
    EXPECT_EQ(comun::largo("\xFF\xFE"), 2u);
}

TEST(Texto, Latin1AUtf8) {
    // Byte A0 becomes the two bytes C2 A0, still a no-break space rather than an ordinary one.
    EXPECT_EQ(comun::latin1_a_utf8("D\xF3lar \xB7 \xA0x"), "Dólar · \xC2\xA0x");
    EXPECT_EQ(comun::latin1_a_utf8("abc"), "abc");
}

}  // namespace

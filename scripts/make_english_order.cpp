// Writes src/mainwindow/englishorder_table.inc: the collation elements of
// every character a phone book's text can hold (the code page's 256) and of
// the pairs of them that sort as one, as ICU's English collation gives
// them, for the list's own comparison. Not
// part of the build; run it again only to follow another ICU version:
//   g++ -std=c++17 -O1 scripts/make_english_order.cpp -licui18n -licuuc \
//       -o /tmp/make_english_order && /tmp/make_english_order \
//       >src/mainwindow/englishorder_table.inc
// tst_englishorder checks the table against the system's collator.
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Element
{
    uint32_t primary;
    uint16_t secondary;
};

// The collation elements of one character, whole: ICU hands out each one in
// two 32-bit halves when it does not fit one.
std::vector<Element> elementsOf(UCollator* collator, const std::u16string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements* it = ucol_openElements(
        collator, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ucol_openElements: %s\n", u_errorName(status));
        std::exit(1);
    }
    std::vector<uint32_t> halves;
    for (int32_t ce; (ce = ucol_next(it, &status)) != UCOL_NULLORDER && U_SUCCESS(status);)
        halves.push_back(uint32_t(ce));
    ucol_closeElements(it);
    std::vector<Element> out;
    for (size_t i = 0; i < halves.size(); ++i) {
        const uint32_t first = halves[i];
        uint32_t primary = first & 0xffff0000u;
        uint16_t secondary = uint16_t(first & 0xff00u);
        if (i + 1 < halves.size() && (halves[i + 1] & 0xc0u) == 0xc0u) {
            const uint32_t second = halves[++i];
            primary |= second >> 16;
            secondary = uint16_t(secondary | ((second >> 8) & 0xffu));
        }
        out.push_back({primary, secondary});
    }
    return out;
}

} // namespace

int main()
{
    // The code page's characters for bytes 0x80 to 0x9F; every other byte
    // stands for the character of its number.
    const char16_t highBlock[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ucol_open: %s\n", u_errorName(status));
        return 1;
    }
    // As the list's collator: accents count, case does not.
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);

    std::vector<char16_t> chars;
    for (char16_t c = 0; c < 0x100; ++c)
        chars.push_back(c);
    for (char16_t c : highBlock)
        if (c >= 0x100)
            chars.push_back(c);
    std::sort(chars.begin() + 0x100, chars.end());

    UVersionInfo version;
    u_getVersion(version);
    char versionText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, versionText);
    std::printf("// The collation elements (primary, secondary) of the code page's characters\n"
                "// in English collation, from ICU %s, written by scripts/make_english_order.cpp.\n"
                "// Do not edit.\n",
                versionText);
    // The collation's contractions of these characters: pairs that sort
    // as one.
    std::vector<std::u16string> contractions;
    USet* contracting = uset_openEmpty();
    USet* expanding = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator, contracting, expanding, true, &status);
    for (int32_t i = 0; i < uset_getItemCount(contracting); ++i) {
        UChar32 from, to;
        UChar text[64];
        const int32_t length = uset_getItem(contracting, i, &from, &to, text, 64, &status);
        if (length <= 0)
            continue;
        const std::u16string s(reinterpret_cast<const char16_t*>(text), size_t(length));
        if (std::all_of(s.begin(), s.end(), [&](char16_t c) {
                return std::binary_search(chars.begin() + 0x100, chars.end(), c) || c < 0x100;
            }))
            contractions.push_back(s);
    }
    uset_close(contracting);
    uset_close(expanding);
    std::sort(contractions.begin(), contractions.end());
    for (const std::u16string& s : contractions)
        if (s.size() != 2) {
            std::fprintf(stderr, "a contraction of %zu characters\n", s.size());
            return 1;
        }

    const auto elements = [&](const std::u16string& text) {
        const std::vector<Element> e = elementsOf(collator, text);
        if (e.size() > 3) {
            std::fprintf(stderr, "U+%04X has %zu elements\n", unsigned(text[0]), e.size());
            std::exit(1);
        }
        bool starts = false;
        for (const std::u16string& c : contractions)
            starts = starts || (text.size() == 1 && c[0] == text[0]);
        std::printf("%zu, %s, {", e.size(), starts ? "true" : "false");
        for (size_t i = 0; i < 3; ++i)
            std::printf("%s0x%08X", i ? ", " : "", i < e.size() ? unsigned(e[i].primary) : 0u);
        std::printf("}, {");
        for (size_t i = 0; i < 3; ++i)
            std::printf("%s0x%04X", i ? ", " : "", i < e.size() ? unsigned(e[i].secondary) : 0u);
        std::printf("}");
    };
    std::printf("constexpr Elements Table[] = {\n");
    for (char16_t c : chars) {
        std::printf("    {0x%04X, ", unsigned(c));
        elements(std::u16string(1, c));
        std::printf("},\n");
    }
    std::printf("};\n\nconstexpr Contraction Contractions[] = {\n");
    for (const std::u16string& s : contractions) {
        std::printf("    {0x%04X, 0x%04X, {0x%04X, ", unsigned(s[0]), unsigned(s[1]),
                    unsigned(s[0]));
        elements(s);
        std::printf("}},\n");
    }
    std::printf("};\n");
    ucol_close(collator);
    std::fprintf(stderr, "%zu characters, %zu contractions\n", chars.size(), contractions.size());
    return 0;
}

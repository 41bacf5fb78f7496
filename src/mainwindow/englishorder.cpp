#include "mainwindow/englishorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace EnglishOrder {

namespace {

// A character's collation elements, at most three; a weight of 0 is none.
struct Elements
{
    char16_t code;
    uint8_t count;
    bool startsContraction; // with the next character it may sort as one
    uint32_t primary[3];
    uint16_t secondary[3];
};

// Two characters that sort as one ("l" and a middle dot).
struct Contraction
{
    char16_t first;
    char16_t second;
    Elements elements;
};

#include "mainwindow/englishorder_table.inc"

// The first 256 rows are U+0000 to U+00FF in order, then the code page's
// other characters, in ascending order of code.
constexpr size_t Latin1 = 256;
constexpr size_t Rows = sizeof(Table) / sizeof(Table[0]);

constexpr bool tableInOrder()
{
    for (size_t i = 0; i < Rows; ++i)
        if (i < Latin1 ? Table[i].code != i : Table[i].code <= Table[i - 1].code)
            return false;
    return true;
}
static_assert(Rows == 256 + 27 && tableInOrder(), "the table has the code page's characters");

const Elements* elementsAbove(char16_t c)
{
    const Elements* end = Table + Rows;
    const Elements* e = std::lower_bound(
        Table + Latin1, end, c, [](const Elements& row, char16_t code) { return row.code < code; });
    return e != end && e->code == c ? e : nullptr;
}

inline const Elements* elementsOf(char16_t c)
{
    return c < Latin1 ? &Table[c] : elementsAbove(c);
}

// The primary weight of the characters below 256 that have exactly one
// element, with a primary weight; 0 for the others. Most letters, digits,
// spaces and punctuation: compared by this alone, unless they begin a
// contraction with the next character.
struct SimpleTable
{
    uint32_t primary[Latin1];
};

constexpr SimpleTable simpleTable()
{
    SimpleTable t{};
    for (size_t c = 0; c < Latin1; ++c)
        t.primary[c] = Table[c].count == 1 ? Table[c].primary[0] : 0;
    return t;
}
constexpr SimpleTable Simple = simpleTable();

// The contraction that text[i] begins with the character after it, if any.
const Contraction* contractionAt(QStringView text, qsizetype i)
{
    if (i + 1 >= text.size())
        return nullptr;
    for (const Contraction& c : Contractions)
        if (c.first == text[i] && c.second == text[i + 1])
            return &c;
    return nullptr;
}

// Walks one text's collation elements at one level, skipping the ones
// without a weight there.
template <typename Weight, Weight (Elements::*Level)[3]> class Walk
{
public:
    explicit Walk(QStringView text) : m_text(text) {}

    // The next weight, or 0 at the end of the text or at a character the
    // table does not have (then unknown() is true).
    Weight next()
    {
        for (;;) {
            while (m_element && m_index < m_element->count) {
                const Weight w = (m_element->*Level)[m_index++];
                if (w != 0)
                    return w;
            }
            if (m_pos == m_text.size())
                return 0;
            m_element = elementsOf(m_text[m_pos].unicode());
            m_index = 0;
            if (m_element && m_element->startsContraction)
                if (const Contraction* c = contractionAt(m_text, m_pos)) {
                    m_element = &c->elements;
                    ++m_pos;
                }
            ++m_pos;
            if (!m_element) {
                m_unknown = true;
                return 0;
            }
        }
    }
    bool unknown() const { return m_unknown; }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
    const Elements* m_element = nullptr;
    int m_index = 0;
    bool m_unknown = false;
};

// Compares the two texts' weights at one level; empty when a character
// outside the table was reached before they differed.
template <typename Weight, Weight (Elements::*Level)[3]>
std::optional<int> compareLevel(QStringView a, QStringView b)
{
    Walk<Weight, Level> x(a), y(b);
    for (;;) {
        const Weight p = x.next();
        const Weight q = y.next();
        if (x.unknown() || y.unknown())
            return std::nullopt;
        if (p != q)
            return p < q ? -1 : 1; // an ended text has 0: it comes first
        if (p == 0)
            return 0;
    }
}

std::optional<int> comparePrimary(QStringView a, QStringView b)
{
    // Character by character while both have one plain weight each; the
    // full walk from the first pair that does not.
    qsizetype i = 0;
    const qsizetype n = std::min(a.size(), b.size());
    for (; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x >= Latin1 || y >= Latin1)
            break;
        const uint32_t p = Simple.primary[x];
        const uint32_t q = Simple.primary[y];
        if (p == 0 || q == 0)
            break;
        if ((Table[x].startsContraction && contractionAt(a, i)) ||
            (Table[y].startsContraction && contractionAt(b, i)))
            break;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return compareLevel<uint32_t, &Elements::primary>(a.sliced(i), b.sliced(i));
}

} // namespace

std::optional<int> compare(QStringView a, QStringView b)
{
    // As the system's collator: an empty text comes before every other.
    if (a.isEmpty())
        return b.isEmpty() ? 0 : -1;
    if (b.isEmpty())
        return 1;
    // A beginning the two have in common weighs the same in both: compare
    // from where they differ, one character sooner when that one and the
    // next might sort as one. A character outside the table there is left
    // to the collator.
    // Four characters at a time: the lines of a list share long beginnings
    // (a sort text, then blanks).
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    qsizetype same = 0;
    uint64_t seen = 0; // every character in common, or-ed together
    for (uint64_t x, y; same + 4 <= common; same += 4) {
        std::memcpy(&x, pa + same, sizeof x);
        std::memcpy(&y, pb + same, sizeof y);
        if (x != y)
            break;
        seen |= x;
    }
    while (same < common && pa[same] == pb[same])
        seen |= pa[same++];
    const bool above = (seen & 0xFF00FF00FF00FF00u) != 0;
    if (above)
        for (qsizetype k = 0; k < same; ++k)
            if (!elementsOf(a[k].unicode()))
                return std::nullopt;
    if (same > 0 && elementsOf(a[same - 1].unicode())->startsContraction)
        --same;
    a = a.sliced(same);
    b = b.sliced(same);
    const std::optional<int> primary = comparePrimary(a, b);
    if (!primary || *primary != 0)
        return primary;
    return compareLevel<uint16_t, &Elements::secondary>(a, b);
}

} // namespace EnglishOrder

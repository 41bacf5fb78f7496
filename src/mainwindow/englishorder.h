#pragma once

#include <QStringView>

#include <optional>

// English collation, accents counted and case ignored, as the list orders
// its lines in English and in the C locales, for text of the code page's
// characters. Its own table of the collation's weights, so that ordering a
// full book takes neither the collation library's code and data in memory
// nor its time to load them.
namespace EnglishOrder {

// Below zero when `a` comes first, above when `b` does, zero when they sort
// together; the same as the system's collator for English with case ignored.
// Empty when either text has a character outside the code page: compare
// those with the collator.
std::optional<int> compare(QStringView a, QStringView b);

} // namespace EnglishOrder

#pragma once

#include <QString>

// Texts from phones and webmail hold characters that the book's code page
// 1252 lacks (a Polish "ł", Greek, emoji). Rather than lose the contact, each
// such character is written as its nearest letter in the code page.

// `text` with every character that code page 1252 lacks replaced: a letter
// with marks that do not exist in the code page loses them ("ő" → "o"), a
// letter that does not decompose comes from a short table ("Ł" → "L",
// "ı" → "i"), Greek and Cyrillic letters are transliterated ("Σοφία" →
// "Sofia", "Юрий" → "Yuriy"), and symbols and emoji are left out, with the
// blanks around them trimmed ("Mom ❤️" → "Mom"). Every other character stays
// as it is.
QString FittedText(const QString& text);

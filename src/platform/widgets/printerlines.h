#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The width of a piece of text as the printer draws it, in the units of the
// page.
using TextWidth = std::function<qreal(const QString& text)>;

// The lines `text` takes on paper `pageWidth` wide: a line break inside it
// ends a line there, and a line wider than the page goes on at the left
// margin of the next line, so nothing runs off the paper. Spaces at the end
// of a line show nothing and are never carried on by themselves. An empty
// text is one empty line.
QStringList PaperLines(const QString& text, qreal pageWidth, const TextWidth& width);

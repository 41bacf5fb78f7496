#pragma once

#include <QPixmap>
#include <QSize>

// The find dialog's decorative picture: a magnifying glass over a card.
QPixmap FindPicture(const QSize& size);

#pragma once

#include <QPixmap>
#include <QSize>

// The small pictures of the print dialog: a page in the long view (blocks of
// labelled lines) and a page in the list view (rows of columns).
QPixmap LongViewPicture(const QSize& size);
QPixmap ListViewPicture(const QSize& size);

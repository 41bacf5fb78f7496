#include "printing/stylepictures.h"

#include <QPainter>

namespace {

// A white sheet with a folded corner; returns the area to write in.
QRectF drawSheet(QPainter& p, const QSize& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal fold = w * 0.22;
    const QPointF outline[] = {
        {0.5, 0.5}, {w - fold, 0.5}, {w - 0.5, fold}, {w - 0.5, h - 0.5}, {0.5, h - 0.5}};
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(outline, 5);
    p.setBrush(QColor(0xc0, 0xc0, 0xc0));
    const QPointF corner[] = {{w - fold, 0.5}, {w - fold, fold}, {w - 0.5, fold}};
    p.drawPolygon(corner, 3);
    return QRectF(4, 5, w - 8, h - 9);
}

void writing(QPainter& p, qreal x1, qreal x2, qreal y)
{
    p.drawLine(QPointF(x1, y), QPointF(x2, y));
}

} // namespace

QPixmap LongViewPicture(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRectF area = drawSheet(p, size);
    // Two cards: a short label and its value on each line.
    const qreal step = area.height() / 12;
    qreal y = area.top() + step;
    for (int block = 0; block < 2; ++block) {
        for (int line = 0; line < 4; ++line) {
            p.setPen(QPen(QColor(0x00, 0x00, 0x80), 1));
            writing(p, area.left(), area.left() + area.width() * 0.25, y);
            p.setPen(QPen(Qt::black, 1));
            writing(p, area.left() + area.width() * 0.35,
                    area.right() - area.width() * (line % 2 ? 0.25 : 0.05), y);
            y += step;
        }
        p.setPen(QPen(Qt::black, 1));
        writing(p, area.left(), area.left() + area.width() * 0.15, y);
        y += step * 1.5;
    }
    return pixmap;
}

QPixmap ListViewPicture(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRectF area = drawSheet(p, size);
    const qreal step = area.height() / 11;
    const qreal column = area.width() / 4;
    // The captions, a rule, then one row per entry.
    p.setPen(QPen(QColor(0x00, 0x00, 0x80), 1));
    for (int c = 0; c < 4; ++c)
        writing(p, area.left() + c * column, area.left() + c * column + column * 0.7,
                area.top() + step);
    p.setPen(QPen(Qt::black, 1));
    writing(p, area.left(), area.right(), area.top() + step * 2);
    for (int row = 0; row < 8; ++row) {
        const qreal y = area.top() + step * (3 + row);
        for (int c = 0; c < 4; ++c)
            writing(p, area.left() + c * column,
                    area.left() + c * column + column * (0.5 + 0.1 * ((row + c) % 3)), y);
    }
    return pixmap;
}

#include "find/findpicture.h"

#include <QPainter>

QPixmap FindPicture(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();

    // The card, with a few lines of writing.
    const QRectF card(1, h * 0.12, w * 0.72, h * 0.62);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0xff, 0xff, 0xe8));
    p.drawRect(card);
    p.setPen(QPen(QColor(0x00, 0x00, 0x80), 1.5));
    for (int i = 1; i <= 3; ++i) {
        const qreal y = card.top() + card.height() * i / 4.5;
        p.drawLine(QPointF(card.left() + 4, y), QPointF(card.right() - 4 - 4 * i, y));
    }

    // The glass: a rim, a light lens and a handle down to the right.
    const qreal r = h * 0.26;
    const QPointF centre(w * 0.58, h * 0.46);
    p.setPen(QPen(QColor(0x60, 0x40, 0x20), h * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(r * 0.75, r * 0.75), QPointF(w - 3, h - 3));
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2.5));
    p.setBrush(QColor(0xa0, 0xd0, 0xff, 0x90));
    p.drawEllipse(centre, r, r);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(centre.x() - r * 0.6, centre.y() - r * 0.6, r * 1.2, r * 1.2), 100 * 16,
              70 * 16);
    return pixmap;
}

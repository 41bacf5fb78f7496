#pragma once

#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QStyle>

// A frame as the dialogs were designed with: an etched border whose top runs
// through the middle of the caption. The desktop style draws the border below
// the caption instead, which crosses controls placed just under it.
class FrameBox : public QGroupBox
{
    // A class of its own to the interfaces a screen reader is given.
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QFontMetrics metrics(font());
        const QRect border = rect().adjusted(0, metrics.height() / 2, -1, -1);
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(border.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(border.adjusted(1, 1, 0, 0));
        if (title().isEmpty())
            return;
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
        QRect caption = metrics.boundingRect(QRect(0, 0, width(), height()), flags, title());
        caption.moveTo(CaptionLeft, 0);
        p.fillRect(caption.adjusted(-2, 0, 2, 0), palette().color(backgroundRole()));
        style()->drawItemText(&p, caption, flags, palette(), isEnabled(), title(),
                              foregroundRole());
    }

private:
    static constexpr int CaptionLeft = 8; // pixels
};

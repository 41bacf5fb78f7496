#include "mainwindow/form4.h"

#include "mainwindow/controls.h"
#include "platform/widgets/twips.h"

#include <QMouseEvent>

namespace {

// The label inside takes the clicks on it, so that only the margin around it
// closes the window.
class SwallowClicks : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

Form4::Form4(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Magnify"));
    // A window the window manager leaves alone: no frame, no activation,
    // nothing in the task bar. The main window keeps the focus.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(windowFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, bgr(0x0000FFFF));
    setPalette(pal);

    Label1 = new CardLabel(this, QStringLiteral("Label1"), windowFont(), QColor(), true);
    Label1->setBracketsApart(true); // as on the card
    Label1->move(Twips::toPixels(LabelLeft), Twips::toPixels(LabelTop));
    Label1->installEventFilter(new SwallowClicks(this));
    setFixedHeight(Twips::toPixels(DesignedHeight));
}

void Form4::showText(const QString& text)
{
    Label1->setText(text);
    Label1->adjustSize();
    const int width = Twips::fromPixels(Label1->width()) + Margin;
    setFixedWidth(Twips::toPixels(width));

    const int screenWidth = Twips::screenWidth();
    int left = (screenWidth - width) / 2;
    // Only a window wider than the screen reaches past its right edge.
    if (left + width > screenWidth)
        left = screenWidth - width;
    const int top = (Twips::screenHeight() - DesignedHeight) / 2;
    move(Twips::toPixels(left), Twips::toPixels(top));
    show();
    raise();
}

void Form4::mousePressEvent(QMouseEvent* event)
{
    m_pressed = rect().contains(event->position().toPoint());
}

void Form4::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && rect().contains(event->position().toPoint()))
        close();
    m_pressed = false;
}

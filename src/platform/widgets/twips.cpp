#include "platform/widgets/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace Twips {

int toPixels(int twips)
{
    return int(std::lround(double(twips) / PerPixel));
}
int fromPixels(int pixels)
{
    return pixels * PerPixel;
}

QRect rect(int left, int top, int width, int height)
{
    const int x = toPixels(left);
    const int y = toPixels(top);
    // Size from both edges, so neighbours that touch in twips touch on screen.
    return QRect(x, y, toPixels(left + width) - x, toPixels(top + height) - y);
}

void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(rect(left, top, width, height));
}

static QRect screenGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

int screenWidth()
{
    return fromPixels(screenGeometry().width());
}
int screenHeight()
{
    return fromPixels(screenGeometry().height());
}

} // namespace Twips

#pragma once

#include <QRect>

class QWidget;

// Places and sizes are designed in twips: 15 twips are one pixel at 96 dpi.
namespace Twips {

constexpr int PerPixel = 15;

int toPixels(int twips);
int fromPixels(int pixels);

// A rectangle given as left, top, width, height in twips.
QRect rect(int left, int top, int width, int height);

// Places `widget` at left, top with width, height, all in twips.
void place(QWidget* widget, int left, int top, int width, int height);

// The primary screen's size in twips.
int screenWidth();
int screenHeight();

} // namespace Twips

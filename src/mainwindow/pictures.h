#pragma once

#include <QPixmap>

// The program's own pictures, drawn in code so they stay crisp and need no
// image files: the window icon, the tab bitmap, the toolbar buttons' looks
// and the three small pictures of the card.
namespace Pictures {

enum class ToolButton { New, Open, Print, Find, Copy, Delete };
enum class Look { Normal, Pressed, Greyed };

// 32 x 32 (and smaller sizes drawn from it by the window system).
QPixmap windowIcon();

// The tab shared by all 28 letter tabs: 20 x 15 pixels (300 x 225 twips).
QPixmap tabBitmap();

// A toolbar button look: 23 x 22 pixels.
QPixmap toolButton(ToolButton button, Look look);

// The card's small pictures: on the name banner (11 x 19), on the address
// panel (20 x 11) and on the telephone panel (22 x 14).
QPixmap nameBannerPicture();
QPixmap addressPicture();
QPixmap telephonePicture();

} // namespace Pictures

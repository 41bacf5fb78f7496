#include "mainwindow/pictures.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <array>
#include <initializer_list>
#include <utility>

namespace Pictures {

namespace {

// Every picture keeps to the sixteen standard colours, so it looks the same
// on any screen. Pictures are written as rows of letters, one letter a pixel;
// '.' leaves the pixel as it was.
//   k black    r maroon   g green    y olive    n navy     p purple   t teal   d grey
//   s silver   R red      G lime     Y yellow   B blue     M fuchsia  C aqua   w white
QColor colourOf(char c)
{
    switch (c) {
    case 'k':
        return QColor(0x00, 0x00, 0x00);
    case 'r':
        return QColor(0x80, 0x00, 0x00);
    case 'g':
        return QColor(0x00, 0x80, 0x00);
    case 'y':
        return QColor(0x80, 0x80, 0x00);
    case 'n':
        return QColor(0x00, 0x00, 0x80);
    case 'p':
        return QColor(0x80, 0x00, 0x80);
    case 't':
        return QColor(0x00, 0x80, 0x80);
    case 'd':
        return QColor(0x80, 0x80, 0x80);
    case 's':
        return QColor(0xC0, 0xC0, 0xC0);
    case 'R':
        return QColor(0xFF, 0x00, 0x00);
    case 'G':
        return QColor(0x00, 0xFF, 0x00);
    case 'Y':
        return QColor(0xFF, 0xFF, 0x00);
    case 'B':
        return QColor(0x00, 0x00, 0xFF);
    case 'M':
        return QColor(0xFF, 0x00, 0xFF);
    case 'C':
        return QColor(0x00, 0xFF, 0xFF);
    case 'w':
        return QColor(0xFF, 0xFF, 0xFF);
    default:
        return QColor();
    }
}

const QColor Face = colourOf('s');
const QColor Shadow = colourOf('d');
const QColor Highlight = colourOf('w');
const QColor Dark = colourOf('k');

using Rows = std::initializer_list<const char*>;

// Paints the letter rows with their top-left pixel at (x, y).
// Each run of one letter is one rectangle: the pictures are built at every
// start, and a rectangle a pixel costs the painter several times as much.
void paintRows(QPainter& p, int x, int y, Rows rows)
{
    int row = y;
    for (const char* line : rows) {
        for (int col = 0; line[col] != '\0';) {
            int end = col + 1;
            while (line[end] == line[col])
                ++end;
            const QColor colour = colourOf(line[col]);
            if (colour.isValid())
                p.fillRect(x + col, row, end - col, 1, colour);
            col = end;
        }
        ++row;
    }
}

// A picture that starts out see-through, for drawing on any background.
QImage clearImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Tool button glyphs: 16 x 15 pixels, drawn 3 pixels in from the button's
// top-left corner so there is an even margin inside the 3D edge.
constexpr int GlyphWidth = 16;
constexpr int GlyphHeight = 15;
using Glyph = std::array<const char*, GlyphHeight>;

// A blank sheet with its corner turned down and a spark for "new".
const Glyph NewGlyph = {
    "..Y.............", //
    "Y.Y.Ykkkkkkk....", //
    ".YYYkwwwwwwkk...", //
    "YYYYYwwwwwwkwk..", //
    ".YYYkwwwwwwkwwk.", //
    "Y.Y.kwwwwwwkkkkk", //
    "..Y.kwwwwwwwwwwk", //
    "...kwwwwwwwwwwwk", //
    "...kwwwwwwwwwwwk", //
    "...kwwwwwwwwwwwk", //
    "...kwwwwwwwwwwwk", //
    "...kwwwwwwwwwwwk", //
    "...kwwwwwwwwwwwk", //
    "...kwwwwwwwwwwwk", //
    "...kkkkkkkkkkkkk", //
};

// An open folder with a pencil ready to change the card.
const Glyph OpenGlyph = {
    "............kk..", //
    "...........kRRk.", //
    "..........kRRk..", //
    ".........kRRk...", //
    ".kkkk...kRRk....", //
    "kYYYYk.kYYk.....", //
    "kYYYYYkkYkkkkk..", //
    "kYyyyyykkyyyyk..", //
    "kYyykkkkkkkkkkkk", //
    "kYykYYYYYYYYYYYk", //
    "kYkYYYYYYYYYYYk.", //
    "kYkYYYYYYYYYYk..", //
    "kkYYYYYYYYYYk...", //
    "kkkkkkkkkkkkk...", //
    "................", //
};

// A printer with a printed sheet coming out at the front.
const Glyph PrintGlyph = {
    "....kkkkkkkk....", //
    "....kwwwwwwk....", //
    "....kwkkkkwk....", //
    "....kwwwwwwk....", //
    "..kkkkkkkkkkkk..", //
    ".kwwwwwwwwwwwwk.", //
    "kkkkkkkkkkkkkkkk", //
    "kssssssssssGGssk", //
    "kssssssssssssssk", //
    "kddddddddddddddk", //
    "kkkkkkkkkkkkkkkk", //
    "...kwwwwwwwwk...", //
    "...kwkkkkkkwk...", //
    "...kwwwwwwwwk...", //
    "...kkkkkkkkkk...", //
};

// A magnifying glass.
const Glyph FindGlyph = {
    "...kkkkk........", //
    "..kCCCCCk.......", //
    ".kCwwCCCCk......", //
    "kCwwCCCCCCk.....", //
    "kCwCCCCCCCk.....", //
    "kCCCCCCCCCk.....", //
    "kCCCCCCCCCk.....", //
    "kCCCCCCCCCk.....", //
    ".kCCCCCCCk......", //
    "..kCCCCCkkk.....", //
    "...kkkkk.kkk....", //
    "..........kkk...", //
    "...........kkk..", //
    "............kkk.", //
    ".............kk.", //
};

// Two sheets, one laid over the other.
const Glyph CopyGlyph = {
    "kkkkkkk.........", //
    "kwwwwwkk........", //
    "kwnnnwkwk.......", //
    "kwwwwwkkkk......", //
    "kwnnnnnnwk......", //
    "kwwwwwkkkkkkk...", //
    "kwnnnnkwwwwwkk..", //
    "kwwwwwkwnnnwkwk.", //
    "kwnnnnkwwwwwkkkk", //
    "kwwwwwkwnnnnnnwk", //
    "kkkkkkkwwwwwwwwk", //
    "......kwnnnnnnwk", //
    "......kwwwwwwwwk", //
    "......kwnnnnnnwk", //
    "......kkkkkkkkkk", //
};

// A card struck out with a red cross.
const Glyph DeleteGlyph = {
    "................", //
    ".RR.........RR..", //
    ".RRR.......RRR..", //
    "kkRRRkkkkkRRRkkk", //
    "kwwRRRwwwRRRwwwk", //
    "kwddRRRdRRRdddwk", //
    "kwwwwRRRRRwwwwwk", //
    "kwddddRRRdddddwk", //
    "kwwwwRRRRRwwwwwk", //
    "kwddRRRdRRRdddwk", //
    "kwwRRRwwwRRRwwwk", //
    "kkRRRkkkkkRRRkkk", //
    ".RRR.......RRR..", //
    ".RR.........RR..", //
    "................", //
};

const Glyph& glyphFor(ToolButton button)
{
    switch (button) {
    case ToolButton::New:
        return NewGlyph;
    case ToolButton::Open:
        return OpenGlyph;
    case ToolButton::Print:
        return PrintGlyph;
    case ToolButton::Find:
        return FindGlyph;
    case ToolButton::Copy:
        return CopyGlyph;
    case ToolButton::Delete:
        break;
    }
    return DeleteGlyph;
}

void paintGlyph(QPainter& p, int x, int y, const Glyph& glyph)
{
    for (int row = 0; row < GlyphHeight; ++row)
        paintRows(p, x, y + row, {glyph[row]});
}

// A greyed glyph keeps only its dark strokes: light fills such as paper or a
// lens would otherwise turn into a solid blot. The strokes are drawn in grey
// over a white copy one pixel lower right, so they look etched into the face.
bool isStroke(char c)
{
    const QColor colour = colourOf(c);
    return colour.isValid() && qGray(colour.rgb()) < 100;
}

void paintGreyedGlyph(QPainter& p, int x, int y, const Glyph& glyph)
{
    for (const auto& [offset, colour] : {std::pair{1, Highlight}, std::pair{0, Shadow}}) {
        for (int row = 0; row < GlyphHeight; ++row) {
            for (int col = 0; col < GlyphWidth;) {
                int end = col;
                while (end < GlyphWidth && isStroke(glyph[row][end]))
                    ++end;
                if (end > col)
                    p.fillRect(x + col + offset, y + row + offset, end - col, 1, colour);
                col = end + 1;
            }
        }
    }
}

// A one-pixel frame: `topLeft` along the top and left sides, `bottomRight`
// along the bottom and right sides, inside the rectangle (x, y, w, h).
void paintEdge(QPainter& p, int x, int y, int w, int h, const QColor& topLeft,
               const QColor& bottomRight)
{
    p.fillRect(x, y, w - 1, 1, topLeft);
    p.fillRect(x, y, 1, h - 1, topLeft);
    p.fillRect(x, y + h - 1, w, 1, bottomRight);
    p.fillRect(x + w - 1, y, 1, h, bottomRight);
}

} // namespace

QPixmap windowIcon()
{
    QImage image = clearImage(32, 32);
    QPainter p(&image);

    // The book: white page edges behind a navy cover.
    p.fillRect(5, 3, 21, 27, Dark);
    p.fillRect(6, 4, 19, 25, Highlight);
    for (int y = 6; y < 28; y += 3)
        p.fillRect(23, y, 2, 1, Shadow);
    p.fillRect(6, 28, 17, 1, Shadow);

    // Letter tabs stand out beyond the pages, as on the program's own card.
    const char tabColours[] = {'R', 'Y', 'G', 'C'};
    for (int i = 0; i < 4; ++i) {
        p.fillRect(25, 5 + i * 5, 3, 4, Dark);
        p.fillRect(25, 6 + i * 5, 2, 2, colourOf(tabColours[i]));
    }

    p.fillRect(3, 1, 21, 27, Dark);
    p.fillRect(4, 2, 19, 25, colourOf('n'));

    // A name label on the cover.
    p.fillRect(8, 5, 13, 8, Dark);
    p.fillRect(9, 6, 11, 6, colourOf('Y'));
    p.fillRect(10, 8, 9, 1, Dark);
    p.fillRect(10, 10, 6, 1, Dark);

    // Spiral rings down the spine.
    for (int y = 3; y < 26; y += 4) {
        p.fillRect(2, y, 4, 2, Dark);
        p.fillRect(2, y, 3, 1, Highlight);
    }

    // A telephone standing in front of the book.
    paintRows(p, 12, 17,
              {
                  "...kkkkkkkkkkkkkk...", //
                  ".kkkkkkkkkkkkkkkkkk.", //
                  "kkkkkkkkkkkkkkkkkkkk", //
                  "kkkkkk........kkkkkk", //
                  "kkkkk..kkkkkk..kkkkk", //
                  ".kk...kRRRRRRk...kk.", //
                  ".....kRRRkkRRRk.....", //
                  "....kRRRkwwkRRRk....", //
                  "...kRRRkwkkwkRRRk...", //
                  "..kRRRRkwkkwkRRRRk..", //
                  ".kRRRRRRkwwkRRRRRRk.", //
                  "kRRRRRRRRkkRRRRRRRRk", //
                  "krrrrrrrrrrrrrrrrrrk", //
                  "kkkkkkkkkkkkkkkkkkkk", //
              });
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap tabBitmap()
{
    QImage image = clearImage(20, 15);
    QPainter p(&image);
    // Rounded top corners; no bottom edge, so the tab runs into the strip.
    paintRows(p, 0, 0,
              {
                  "..wwwwwwwwwwwwwww...", //
                  ".wsssssssssssssssdk.", //
              });
    for (int y = 2; y < 15; ++y)
        paintRows(p, 0, y, {"wsssssssssssssssssdk"});
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap toolButton(ToolButton button, Look look)
{
    constexpr int Width = 23;
    constexpr int Height = 22;
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Face);
    QPainter p(&image);

    int x = 3;
    int y = 3;
    if (look == Look::Pressed) {
        // Sunken: the shadow moves to the top-left and the glyph sinks with it.
        paintEdge(p, 0, 0, Width, Height, Dark, Highlight);
        paintEdge(p, 1, 1, Width - 1, Height - 1, Shadow, Face);
        ++x;
        ++y;
    } else {
        paintEdge(p, 0, 0, Width, Height, Highlight, Dark);
        paintEdge(p, 1, 1, Width - 2, Height - 2, Face, Shadow);
    }

    const Glyph& glyph = glyphFor(button);
    if (look == Look::Greyed)
        paintGreyedGlyph(p, x, y, glyph);
    else
        paintGlyph(p, x, y, glyph);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap nameBannerPicture()
{
    QImage image = clearImage(11, 19);
    QPainter p(&image);
    paintRows(p, 0, 0,
              {
                  "...kkkkk...", //
                  "..kkkkkkk..", //
                  "..kkwwwkk..", //
                  "..kwkwkwk..", //
                  "..kwwwwwk..", //
                  "...kwwwk...", //
                  "....kkk....", //
                  ".kkkkkkkkk.", //
                  "kBBBBBBBBBk", //
                  "kBkBBBBBkBk", //
                  "kBkBBBBBkBk", //
                  "kBkBBBBBkBk", //
                  "kwkBBBBBkwk", //
                  "kkknnnnnkkk", //
                  "...nnknn...", //
                  "...nnknn...", //
                  "...nnknn...", //
                  "..kkkkkkk..", //
                  "..kkk.kkk..", //
              });
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap addressPicture()
{
    QImage image = clearImage(20, 11);
    QPainter p(&image);
    // An envelope seen from the back, its flap folded down.
    paintRows(p, 0, 0,
              {
                  "kkkkkkkkkkkkkkkkkkkk", //
                  "kkkwwwwwwwwwwwwwwkkk", //
                  "kwwkkwwwwwwwwwwkkwwk", //
                  "kwwwwkkwwwwwwkkwwwwk", //
                  "kwwwwwwkkwwkkwwwwwwk", //
                  "kwwwwwwwwkkwwwwwwwwk", //
                  "kwwwwwwwwwwwwwwwwwwk", //
                  "kwwwwwwwwwwwwwwwwwwk", //
                  "kwwwwwwwwwwwwwwwwwwk", //
                  "kwwwwwwwwwwwwwwwwwwk", //
                  "kkkkkkkkkkkkkkkkkkkk", //
              });
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap telephonePicture()
{
    QImage image = clearImage(22, 14);
    QPainter p(&image);
    // A desk telephone: the handset lies on the cradle above the dial.
    paintRows(p, 0, 0,
              {
                  "...kkkkkkkkkkkkkkkk...", //
                  ".kkkkkkkkkkkkkkkkkkkk.", //
                  "kkkkkkk........kkkkkkk", //
                  "kkkkk............kkkkk", //
                  ".kk.....kkkkkk.....kk.", //
                  ".......kRRRRRRk.......", //
                  "......kRRRkkRRRk......", //
                  ".....kRRRkwwkRRRk.....", //
                  "....kRRRkwkkwkRRRk....", //
                  "...kRRRRkwkkwkRRRRk...", //
                  "..kRRRRRRkwwkRRRRRRk..", //
                  ".kRRRRRRRRkkRRRRRRRRk.", //
                  "krrrrrrrrrrrrrrrrrrrrk", //
                  "kkkkkkkkkkkkkkkkkkkkkk", //
              });
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace Pictures

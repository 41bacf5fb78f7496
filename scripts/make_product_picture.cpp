// Writes src/mainwindow/productpicture.inc: the about window's product
// picture (a card index book with letter tabs, and the bell of the program's
// name), drawn here once and kept as runs of one colour, so that the program
// only copies it out at start instead of preparing two fonts and drawing it.
// Not part of the build; run it again, on a display, after changing the
// drawing:
//   g++ -std=c++17 -fPIC -O1 scripts/make_product_picture.cpp \
//       $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_product_picture &&
//   QT_QPA_PLATFORM=xcb /tmp/make_product_picture >src/mainwindow/productpicture.inc
// The fonts are the program's: Liberation Sans, as the window's fonts are.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cstdio>

namespace {

// A colour written as Windows writes it: 0x00BBGGRR.
QColor bgr(quint32 value)
{
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

QFont sansFont(bool bold, int pixelSize)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// 2985 x 2460 twips, at 15 twips a pixel.
constexpr int Width = 199;
constexpr int Height = 164;

QImage draw()
{
    QPixmap pm(Width, Height);
    pm.fill(bgr(0x00C0C0C0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF book(10, 14, 116, 136);
    // Shadow, then the cover.
    p.setPen(Qt::NoPen);
    p.setBrush(bgr(0x00000000));
    p.drawRoundedRect(book.translated(6, 6), 6, 6);
    p.setBrush(bgr(0x00C00000));
    p.setPen(QPen(bgr(0x00000000), 1));
    p.drawRoundedRect(book, 6, 6);
    // The letter tabs along the right edge.
    const QColor tabColours[4] = {bgr(0x0000FFFF), bgr(0x0000C000), bgr(0x00FFFF80),
                                  bgr(0x00FFFFFF)};
    p.setFont(sansFont(true, 9));
    for (int i = 0; i < 4; ++i) {
        const QRectF tab(book.right() - 1, book.top() + 10 + i * 30, 16, 24);
        p.setBrush(tabColours[i]);
        p.drawRoundedRect(tab, 3, 3);
        p.drawText(tab, Qt::AlignCenter, QString(QChar(u'A' + i * 7)));
    }
    // The yellow name banner on the cover.
    const QRectF banner(book.left() + 14, book.top() + 18, book.width() - 28, 24);
    p.setBrush(bgr(0x0000FFFF));
    p.drawRoundedRect(banner, 6, 6);
    p.setFont(sansFont(true, 12));
    p.drawText(banner, Qt::AlignCenter, QStringLiteral("Phone Book"));
    // Ruled lines for the entries.
    p.setPen(QPen(bgr(0x00FFFF80), 1));
    for (int i = 0; i < 4; ++i) {
        const qreal y = book.top() + 60 + i * 12;
        p.drawLine(QPointF(book.left() + 14, y), QPointF(book.right() - 14, y));
    }

    // The bell, beside the book's tabs.
    const QPointF top(170, 92);
    QPainterPath bell;
    bell.moveTo(top + QPointF(-7, 8));
    bell.cubicTo(top + QPointF(-8, 20), top + QPointF(-14, 40), top + QPointF(-24, 48));
    bell.lineTo(top + QPointF(24, 48));
    bell.cubicTo(top + QPointF(14, 40), top + QPointF(8, 20), top + QPointF(7, 8));
    bell.cubicTo(top + QPointF(5, 0), top + QPointF(-5, 0), top + QPointF(-7, 8));
    p.setPen(QPen(bgr(0x00000000), 1.5));
    p.setBrush(bgr(0x0000C0FF));
    p.drawPath(bell);
    p.setBrush(bgr(0x00000000));
    p.drawEllipse(top + QPointF(0, 53), 5, 5); // the clapper
    p.drawEllipse(top + QPointF(0, -1), 3, 3); // the handle
    p.end();
    return pm.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QImage image = draw();

    std::printf("// The about window's product picture, %d x %d pixels, as runs of one colour\n"
                "// (0xRRGGBB) along its rows from the top, written by\n"
                "// scripts/make_product_picture.cpp. Do not edit.\n",
                Width, Height);
    std::printf("constexpr int PictureWidth = %d;\n", Width);
    std::printf("constexpr int PictureHeight = %d;\n", Height);
    std::printf("constexpr PictureRun PictureRuns[] = {\n");
    int column = 0;
    const auto write = [&column](QRgb colour, int count) {
        std::printf("%s{0x%06X, %d},", column == 0 ? "    " : " ", unsigned(colour & 0xFFFFFF),
                    count);
        if (++column == 5) {
            std::printf("\n");
            column = 0;
        }
    };
    QRgb colour = image.pixel(0, 0);
    int count = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const QRgb next = image.pixel(x, y);
            if (next != colour) {
                write(colour, count);
                colour = next;
                count = 0;
            }
            ++count;
        }
    }
    write(colour, count);
    if (column != 0)
        std::printf("\n");
    std::printf("};\n");
    return 0;
}

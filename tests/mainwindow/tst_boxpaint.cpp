#include "formfixture.h"

#include "mainwindow/controls.h"
#include "mainwindow/form1.h"

#include <QImage>
#include <QPainter>
#include <QTest>

// A picture box fills its rules, edges and the rectangles on it instead of
// stroking them with a pen. Each box is compared, pixel for pixel, with the
// same box stroked by a pen one pixel wide: the boxes of the main window
// and boxes with a border, a picture and lines in every direction.
class TestBoxPaint : public QObject
{
    Q_OBJECT
private slots:
    void asStrokedByAPen_data();
    void asStrokedByAPen();
};

namespace {

struct Box
{
    QSize size;
    QColor back;
    bool border = false;
    QPixmap picture;
    std::vector<PictureBox::Shape> shapes;
    std::vector<PictureBox::Line> lines;
};

// The box as a pen one pixel wide strokes its edges and lines.
QImage stroked(const Box& box)
{
    QImage image(box.size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    const int b = box.border ? 2 : 0;
    const QRect inner = QRect(QPoint(0, 0), box.size).adjusted(b, b, -b, -b);
    if (box.picture.isNull()) {
        p.fillRect(inner, box.back);
    } else {
        QImage back(inner.size(), QImage::Format_RGB32);
        back.fill(box.back);
        QPainter(&back).drawPixmap(0, 0, box.picture);
        p.drawImage(inner.topLeft(), back);
    }
    p.translate(inner.topLeft());
    for (const PictureBox::Shape& s : box.shapes) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(s.fill);
        const QRect r = s.rect.adjusted(0, 0, -1, -1);
        if (s.rounded)
            p.drawRoundedRect(r, 8, 8);
        else
            p.drawRect(r);
    }
    for (const PictureBox::Line& l : box.lines) {
        p.setPen(QPen(l.colour, 1));
        p.drawLine(l.from, l.to);
    }
    p.resetTransform();
    if (box.border) {
        const QRect r(QPoint(0, 0), box.size);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Qt::black);
        p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
        p.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
        p.setPen(Qt::white);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(QColor(0xdf, 0xdf, 0xdf));
        p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
        p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    }
    return image;
}

QImage painted(const Box& box)
{
    QWidget window;
    auto* b = new PictureBox(&window, QStringLiteral("box"), box.back, box.border);
    b->setGeometry(QRect(QPoint(0, 0), box.size));
    if (!box.picture.isNull())
        b->setPicture(box.picture);
    for (const auto& s : box.shapes)
        b->addShape(s);
    for (const auto& l : box.lines)
        b->addLine(l);
    QImage image(box.size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    b->render(&image);
    return image;
}

QString difference(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(b.pixel(x, y), 8, 16, QChar(u'0'))
                    .arg(a.pixel(x, y), 8, 16, QChar(u'0'));
    return QString();
}

Box copyOf(PictureBox* box, const QColor& back)
{
    Box b;
    b.size = box->size();
    b.back = back;
    b.shapes = box->shapes();
    b.lines = box->lines();
    return b;
}

} // namespace

Q_DECLARE_METATYPE(Box)

void TestBoxPaint::asStrokedByAPen_data()
{
    QTest::addColumn<Box>("box");

    FormFixture f(withSampleBook());
    Form1& w = f.form();
    const QColor grey(0xc0, 0xc0, 0xc0);
    QTest::newRow("the card") << copyOf(w.Picture4, grey);
    QTest::newRow("the rules under the tabs") << copyOf(w.Picture3, grey);

    QPixmap picture(30, 20);
    picture.fill(Qt::darkCyan);
    const auto lines = [] {
        return std::vector<PictureBox::Line>{
            {QStringLiteral("across"), {3, 4}, {40, 4}, Qt::red},
            {QStringLiteral("back"), {40, 6}, {3, 6}, Qt::blue},
            {QStringLiteral("down"), {5, 2}, {5, 30}, Qt::yellow},
            {QStringLiteral("up"), {7, 30}, {7, 2}, Qt::green},
            {QStringLiteral("aslant"), {10, 10}, {30, 25}, Qt::black},
            {QStringLiteral("one point"), {50, 20}, {50, 20}, Qt::white},
            {QStringLiteral("out of the box"), {-10, 35}, {200, 35}, Qt::red},
        };
    };
    const auto shapes = [] {
        return std::vector<PictureBox::Shape>{
            {QStringLiteral("shadow"), QRect(12, 12, 40, 20), Qt::black, false},
            {QStringLiteral("panel"), QRect(10, 10, 40, 20), Qt::green, false},
            {QStringLiteral("round"), QRect(60, 5, 30, 25), Qt::yellow, true},
            {QStringLiteral("past the edge"), QRect(70, 30, 60, 30), Qt::blue, false},
        };
    };
    QTest::newRow("with a border, lines and shapes")
        << Box{QSize(100, 50), grey, true, QPixmap(), shapes(), lines()};
    QTest::newRow("with a border and a picture")
        << Box{QSize(100, 50), Qt::white, true, picture, shapes(), lines()};
    QTest::newRow("without a border, a picture")
        << Box{QSize(100, 50), grey, false, picture, shapes(), lines()};
    QTest::newRow("a tab's size with a border") << Box{QSize(20, 17), grey, true, picture, {}, {}};
}

void TestBoxPaint::asStrokedByAPen()
{
    QFETCH(Box, box);
    QCOMPARE(difference(stroked(box), painted(box)), QString());
}

QTEST_MAIN(TestBoxPaint)
#include "tst_boxpaint.moc"

#include "mainwindow/pictures.h"

#include <QImage>
#include <QTest>

#include <functional>

// The pictures are drawn from rows of letters, one colour a letter; a row is
// painted in runs of one letter. These points sit where runs begin and end,
// so a run painted a pixel short or long, or one that ran on past its row's
// end, shows as the wrong colour.
class TestPictures : public QObject
{
    Q_OBJECT
private slots:
    void pixels_data();
    void pixels();
};

namespace {

constexpr QRgb Clear = 0x00000000;
constexpr QRgb Black = 0xFF000000;
constexpr QRgb DarkRed = 0xFF800000;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Face = 0xFFC0C0C0;
constexpr QRgb Shadow = 0xFF808080;
constexpr QRgb White = 0xFFFFFFFF;

QImage buttonImage(Pictures::ToolButton button, Pictures::Look look)
{
    return Pictures::toolButton(button, look).toImage();
}

} // namespace

void TestPictures::pixels_data()
{
    using Picture = std::function<QImage()>;
    QTest::addColumn<Picture>("picture");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<uint>("colour");

    const Picture telephone = [] { return Pictures::telephonePicture().toImage(); };
    // Top row "...kkkkkkkkkkkkkkkk...", the last two "krrr...rrrk" and "kkk...k".
    QTest::newRow("telephone, before the handset") << telephone << QPoint(2, 0) << uint(Clear);
    QTest::newRow("telephone, handset begins") << telephone << QPoint(3, 0) << uint(Black);
    QTest::newRow("telephone, handset ends") << telephone << QPoint(18, 0) << uint(Black);
    QTest::newRow("telephone, after the handset") << telephone << QPoint(19, 0) << uint(Clear);
    QTest::newRow("telephone, base's left edge") << telephone << QPoint(0, 12) << uint(Black);
    QTest::newRow("telephone, base begins") << telephone << QPoint(1, 12) << uint(DarkRed);
    QTest::newRow("telephone, base ends") << telephone << QPoint(20, 12) << uint(DarkRed);
    QTest::newRow("telephone, base's right edge") << telephone << QPoint(21, 12) << uint(Black);
    QTest::newRow("telephone, bottom corner") << telephone << QPoint(21, 13) << uint(Black);

    // The Delete glyph sits 3 pixels in (4 when pressed); its second row is
    // ".RR.........RR..", its fourth "kkRRRkkkkkRRRkkk".
    using Pictures::Look;
    using Pictures::ToolButton;
    const Picture normal = [] { return buttonImage(ToolButton::Delete, Look::Normal); };
    QTest::newRow("delete, before the cross") << normal << QPoint(3, 4) << uint(Face);
    QTest::newRow("delete, cross begins") << normal << QPoint(4, 4) << uint(Red);
    QTest::newRow("delete, cross's first run ends") << normal << QPoint(5, 4) << uint(Red);
    QTest::newRow("delete, between the arms") << normal << QPoint(6, 4) << uint(Face);
    QTest::newRow("delete, second arm ends") << normal << QPoint(16, 4) << uint(Red);
    QTest::newRow("delete, after the cross") << normal << QPoint(17, 4) << uint(Face);
    const Picture pressed = [] { return buttonImage(ToolButton::Delete, Look::Pressed); };
    QTest::newRow("delete pressed, sunk by one") << pressed << QPoint(5, 5) << uint(Red);
    QTest::newRow("delete pressed, before it") << pressed << QPoint(4, 5) << uint(Face);

    // Greyed: only the dark strokes, in grey, over a white copy one pixel
    // lower right. The fourth row is strokes from end to end.
    const Picture greyed = [] { return buttonImage(ToolButton::Delete, Look::Greyed); };
    QTest::newRow("delete greyed, before the row") << greyed << QPoint(2, 6) << uint(Face);
    QTest::newRow("delete greyed, row begins") << greyed << QPoint(3, 6) << uint(Shadow);
    QTest::newRow("delete greyed, row ends") << greyed << QPoint(18, 6) << uint(Shadow);
    QTest::newRow("delete greyed, its white copy") << greyed << QPoint(19, 7) << uint(White);
    QTest::newRow("delete greyed, white under a light fill")
        << greyed << QPoint(4, 7) << uint(White);
    QTest::newRow("delete greyed, top row has no stroke") << greyed << QPoint(10, 3) << uint(Face);
}

void TestPictures::pixels()
{
    QFETCH(std::function<QImage()>, picture);
    QFETCH(QPoint, at);
    QFETCH(uint, colour);
    const QImage image = picture().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(QString::number(image.pixel(at), 16), QString::number(colour, 16));
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"

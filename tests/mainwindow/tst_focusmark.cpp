#include "mainwindow/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

// A keyboard user must see where the focus is. The program's style marks a
// focused push button apart from the default button (the desktop style draws
// both alike) and a focused option button or check box without a caption
// (the desktop style only tints its small ring). Each control is drawn by
// the style, with and without the focus, and the focused one must show a
// mark of the text colour that the other lacks.
class TestFocusMark : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void marked_data();
    void marked();
};

namespace {

QImage draw(QStyle::ControlElement element, const QSize& size, const QString& text,
            QStyle::State state, QStyleOptionButton::ButtonFeatures features)
{
    QStyleOptionButton option;
    option.rect = QRect(QPoint(0, 0), size);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active | state;
    option.features = features;
    option.text = text;
    option.fontMetrics = QFontMetrics(QApplication::font());
    QImage image(size, QImage::Format_RGB32);
    image.fill(QApplication::palette().color(QPalette::Window));
    QPainter p(&image);
    QApplication::style()->drawControl(element, &option, &p, nullptr);
    return image;
}

} // namespace

void TestFocusMark::initTestCase()
{
    applyTheme(*qApp);
}

void TestFocusMark::marked_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("unfocusedFeatures"); // the look it is told apart from
    // Sizes as the dialogs have them: buttons 1095 x 375 twips, the copy
    // dialog's captionless option buttons 240 x 255.
    QTest::newRow("push button, apart from the default one")
        << int(QStyle::CE_PushButton) << QSize(73, 25) << QStringLiteral("Cancel")
        << int(QStyleOptionButton::DefaultButton);
    QTest::newRow("push button, apart from a plain one")
        << int(QStyle::CE_PushButton) << QSize(73, 25) << QStringLiteral("Cancel")
        << int(QStyleOptionButton::None);
    QTest::newRow("option button without a caption") << int(QStyle::CE_RadioButton) << QSize(16, 17)
                                                     << QString() << int(QStyleOptionButton::None);
    QTest::newRow("check box without a caption")
        << int(QStyle::CE_CheckBox) << QSize(16, 17) << QString() << int(QStyleOptionButton::None);
}

void TestFocusMark::marked()
{
    QFETCH(int, element);
    QFETCH(QSize, size);
    QFETCH(QString, text);
    QFETCH(int, unfocusedFeatures);
    const auto e = QStyle::ControlElement(element);
    const QImage plain = draw(e, size, text, QStyle::State_None,
                              QStyleOptionButton::ButtonFeatures(unfocusedFeatures));
    const QImage focused = draw(e, size, text, QStyle::State_HasFocus, QStyleOptionButton::None);
    const QRgb mark = QApplication::palette().color(QPalette::WindowText).rgb();
    int added = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (focused.pixel(x, y) == mark && plain.pixel(x, y) != mark)
                ++added;
    // A frame round the control, dotted: far more than a stray pixel or two.
    QVERIFY2(
        added >= 12,
        qPrintable(QStringLiteral("the focus adds only %1 pixels of the text colour").arg(added)));
}

QTEST_MAIN(TestFocusMark)
#include "tst_focusmark.moc"

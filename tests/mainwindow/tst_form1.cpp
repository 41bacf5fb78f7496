#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/pictures.h"
#include "platform/widgets/twips.h"
#include "storage/entrystore.h"
#include "storage/settings.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <cmath>

class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void toolbarHiddenAtStart();
    void toolbarToggle();
    void startState();
    void tabsCarryTheirCaptions();
    void plainBoxesPaintTheirBackColour();
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void viewMenuCheckMarks();
    void closeSavesPosition_data();
    void closeSavesPosition();
    void startupNoticeForDamagedFile();
};

constexpr int Centred = INT_MIN;

static int centred(int screenTwips, int sizeTwips)
{
    return int(std::nearbyint((screenTwips - double(sizeTwips)) / 2));
}

void TestForm1::placement_data()
{
    QTest::addColumn<QByteArray>("mainx");
    QTest::addColumn<QByteArray>("mainy");
    QTest::addColumn<int>("top");  // twips; Centred: centred
    QTest::addColumn<int>("left"); // twips; Centred: centred

    QTest::newRow("fresh") << QByteArray() << QByteArray() << Centred << Centred;
    QTest::newRow("top 0, left 200") << QByteArray("0") << QByteArray("200") << Centred << 200;
    QTest::newRow("off screen kept")
        << QByteArray("-3000") << QByteArray("40000") << -3000 << 40000;
}

void TestForm1::placement()
{
    QFETCH(QByteArray, mainx);
    QFETCH(QByteArray, mainy);
    QFETCH(int, top);
    QFETCH(int, left);

    FormFixture::Files files;
    if (!mainx.isNull())
        files.settings =
            settingsWith("mainx", mainx).replace("mainy=\r\n", "mainy=" + mainy + "\r\n");
    FormFixture f(files);

    if (top == Centred)
        top = centred(Twips::screenHeight(), Form1::DesignedHeight);
    if (left == Centred)
        left = centred(Twips::screenWidth(), Form1::DesignedWidth);
    QCOMPARE(f.form().pos(), QPoint(Twips::toPixels(left), Twips::toPixels(top)));
}

void TestForm1::toolbarHiddenAtStart()
{
    FormFixture f({settingsWith("toolbar", "1"), {}, false});
    QCOMPARE(qbsettings::toolbar, qint16(0)); // any value but -1 is stored back as 0
    QVERIFY(f.form().Picture1->isHidden());
    QCOMPARE(f.form().heightTwips(), 5340);
    QCOMPARE(Twips::fromPixels(f.form().MotherFrame->y()), 45);

    f.form().mnuOptionsToolbar->trigger();
    QCOMPARE(qbsettings::toolbar, qint16(-1));
    QVERIFY(!f.form().Picture1->isHidden());
    QCOMPARE(f.form().heightTwips(), 5775);
    QCOMPARE(Twips::fromPixels(f.form().MotherFrame->y()), 480);
}

void TestForm1::toolbarToggle()
{
    FormFixture f;
    f.show();
    Form1& w = f.form();
    const QSize size = w.size();
    const QRect mother = w.MotherFrame->geometry();
    QCOMPARE(w.heightTwips(), 5775);

    w.mnuOptionsToolbar->trigger();
    QCOMPARE(w.heightTwips(), 5340);
    QVERIFY(!w.Picture1->isVisible());
    QCOMPARE(Twips::fromPixels(w.MotherFrame->y()), 45);

    w.mnuOptionsToolbar->trigger();
    QTRY_COMPARE(w.size(), size);
    QCOMPARE(w.MotherFrame->geometry(), mother);
    QVERIFY(w.Picture1->isVisible());
    QCOMPARE(qbsettings::toolbar, qint16(-1));
}

void TestForm1::startState()
{
    FormFixture f;
    f.show();
    Form1& w = f.form();
    QCOMPARE(w.CurrentTab, qint16(28));
    QVERIFY(!w.EntryShown);
    QVERIFY(!w.Combo1->isVisible());
    QVERIFY(!w.Picture4->isVisible());
    QVERIFY(!w.Picture2[28]->isVisible());
    QVERIFY(w.StatusLabel->text().isEmpty());

    const auto image = [](const ImageBox* b) { return b->picture().toImage(); };
    for (int b : {Form1::OpButton, Form1::CpButton, Form1::DelButton})
        QCOMPARE(image(w.toolButtons[b][0]), image(w.toolButtons[b][3]));
    for (int b : {Form1::NuButton, Form1::PrButton, Form1::FnButton})
        QCOMPARE(image(w.toolButtons[b][0]), image(w.toolButtons[b][1]));
    // The look stores are hidden; only element 0 is seen.
    for (const auto& button : w.toolButtons)
        for (int e = 1; e < 4; ++e)
            if (button[e])
                QVERIFY(!button[e]->isVisible());

    QCOMPARE(w.windowTitle(), QStringLiteral("Quintabell"));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.minimumSize(), w.maximumSize());
}

void TestForm1::tabsCarryTheirCaptions()
{
    FormFixture f;
    Form1& w = f.form();
    const QImage bare = Pictures::tabBitmap().toImage().convertToFormat(QImage::Format_RGB32);
    // Every tab box has the bitmap and, over it, its caption; the hidden box
    // has neither.
    for (int i = 0; i < 28; ++i) {
        const QImage drawn = w.Picture2[i]->image().copy(QRect(QPoint(0, 0), bare.size()));
        QVERIFY2(drawn != bare, qPrintable(QStringLiteral("tab %1 has no caption").arg(i)));
        QCOMPARE(w.Picture2[i]->picture().toImage(), Pictures::tabBitmap().toImage());
    }
    QVERIFY(w.Picture2[28]->picture().isNull());
    // A caption is black on every tab, as all are closed.
    const QImage a = w.Picture2[0]->image();
    bool black = false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            black = black || a.pixelColor(x, y) == QColor(Qt::black);
    QVERIFY(black);
}

void TestForm1::plainBoxesPaintTheirBackColour()
{
    // Boxes with neither a picture nor printed text keep no image of their
    // size (MotherFrame's alone would be most of a megabyte) and still
    // show their back colour.
    FormFixture f;
    f.show();
    Form1& w = f.form();
    const QColor grey(0xc0, 0xc0, 0xc0);
    for (PictureBox* box : {w.MotherFrame, w.Picture1, w.Picture3})
        QVERIFY2(box->image().isNull(), qPrintable(box->objectName()));
    const QImage frame = w.MotherFrame->grab().toImage();
    for (const QPoint at : {QPoint(1, 1), QPoint(frame.width() - 2, frame.height() - 2)})
        QCOMPARE(frame.pixelColor(at), grey);

    // Printing on a plain box draws over its back colour; a new size wipes
    // what was printed.
    PictureBox box(nullptr, QStringLiteral("box"), QColor(0x00, 0x80, 0x00));
    box.resize(60, 30);
    QCOMPARE(box.grab().toImage().pixelColor(30, 15), QColor(0x00, 0x80, 0x00));
    QFont font = windowFont();
    font.setPixelSize(40);
    box.print(QStringLiteral("\u2588"), 0, 0, Qt::black, font);
    QCOMPARE(box.image().size(), QSize(60, 30));
    const QImage printed = box.grab().toImage();
    QCOMPARE(printed.pixelColor(59, 29), QColor(0x00, 0x80, 0x00));
    bool black = false;
    for (int x = 0; x < printed.width(); ++x)
        black = black || printed.pixelColor(x, 20) == QColor(Qt::black);
    QVERIFY(black);
    box.resize(80, 30);
    QCoreApplication::sendPostedEvents();
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.image().isNull());
}

void TestForm1::controlsAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips"); // left, top, width, height within its parent

    QTest::newRow("MotherFrame") << "MotherFrame" << QRect(0, 480, 8790, 5340);
    QTest::newRow("Picture1") << "Picture1" << QRect(0, 0, 8790, 435);
    QTest::newRow("NuButton") << "NuButton_0" << QRect(90, 35, 345, 330);
    QTest::newRow("DelButton") << "DelButton_0" << QRect(2160, 35, 345, 330);
    QTest::newRow("StatusLabel") << "StatusLabel" << QRect(3690, 75, 4980, 255);
    QTest::newRow("Picture3") << "Picture3" << QRect(0, 255, 8835, 135);
    QTest::newRow("first tab") << "Picture2_0" << QRect(180, 60, 300, 225);
    QTest::newRow("? tab") << "Picture2_27" << QRect(8280, 60, 300, 225);
    QTest::newRow("Combo1") << "Combo1" << QRect(90, 405, 8565, 1170);
    QTest::newRow("Picture4") << "Picture4" << QRect(45, 1620, 8640, 3735);
    QTest::newRow("last name") << "Label1_0" << QRect(585, 180, 2175, 255);
    QTest::newRow("zip code") << "Label1_11" << QRect(3615, 1740, 1200, 255);
    QTest::newRow("e-mail") << "Label1_6" << QRect(6030, 1800, 2265, 255);
    QTest::newRow("count") << "Label6" << QRect(7515, 0, 1095, 195);
    QTest::newRow("Frame3") << "Frame3" << QRect(240, 2400, 8175, 1215);
    QTest::newRow("Text1") << "Text1" << QRect(120, 240, 7935, 855);
    QTest::newRow("Text2") << "Text2" << QRect(150, 6660, 915, 435);
}

void TestForm1::controlsAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    FormFixture f;
    auto* widget = f.form().findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), Twips::rect(twips.x(), twips.y(), twips.width(), twips.height()));
}

void TestForm1::viewMenuCheckMarks()
{
    FormFixture f({settingsWith("sortkey", "3"), {}, false});
    Form1& w = f.form();
    w.mnuOptionsToolbar->setChecked(false);
    emit w.OptionsMenu->aboutToShow();
    QVERIFY(w.mnuOptionsToolbar->isChecked());
    for (int k = 0; k < 7; ++k)
        QCOMPARE(w.mnuSortBy[k]->isChecked(), k == 3);
}

void TestForm1::closeSavesPosition_data()
{
    QTest::addColumn<bool>("moved");
    QTest::addColumn<bool>("minimised");
    QTest::newRow("moved by the user") << true << false;
    QTest::newRow("left where it was put") << false << false;
    // Some window managers park a minimised window far off the screen; its
    // place is the one it had before.
    QTest::newRow("minimised, parked off the screen") << false << true;
    QTest::newRow("moved, minimised, parked off the screen") << true << true;
}

void TestForm1::closeSavesPosition()
{
    // A saved place that is no whole number of pixels, kept to the twip
    // while the window stays where it was put.
    QFETCH(bool, moved);
    QFETCH(bool, minimised);
    FormFixture f(
        {settingsWith("mainx", "3007").replace("mainy=\r\n", "mainy=4508\r\n"), {}, false});
    f.show();
    Form1& w = f.form();
    if (moved) {
        w.move(40, 80);
        QTRY_COMPARE(w.pos(), QPoint(40, 80));
    }
    if (minimised) {
        w.showMinimized();
        QTRY_VERIFY(w.isMinimized());
        w.move(-32000, -32000);
        QTRY_COMPARE(w.pos(), QPoint(-32000, -32000));
    }
    QVERIFY(w.close());
    QCOMPARE(ReadSetting("qbsettings", "mainx"), moved ? QString::number(80 * 15) : "3007");
    QCOMPARE(ReadSetting("qbsettings", "mainy"), moved ? QString::number(40 * 15) : "4508");
    QCOMPARE(ReadSetting("qbsettings", "toolbar"), QStringLiteral("-1"));
}

void TestForm1::startupNoticeForDamagedFile()
{
    FormFixture::Files files;
    files.hasData = true;
    files.data = recordBytes({"Lee", "Ann"}) + QByteArray("\x05\x00Le", 4);
    FormFixture f(files);
    QCOMPARE(EntryCount, qint16(1));
    const QString notice = f.form().startupNotice();
    QVERIFY2(notice.contains(QStringLiteral("4 bytes")), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("quintabl.bad")), qPrintable(notice));
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"

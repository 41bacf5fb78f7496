// The about window: its controls, Help > About, and the splash screen
// around the loading of the main window.
#include "formfixture.h"
#include "mainwindow/form1.h"
#include "mainwindow/form22.h"
#include "placetable.h"
#include "platform/widgets/twips.h"
#include "testdir.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

QPoint centredOnScreen()
{
    return QPoint(Twips::toPixels((Twips::screenWidth() - 6795) / 2),
                  Twips::toPixels((Twips::screenHeight() - 4170) / 2));
}

QList<Form22*> openAboutWindows()
{
    QList<Form22*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<Form22*>(w); about && about->isVisible())
            out << about;
    return out;
}

void verifyLook(Form22* about)
{
    QCOMPARE(about->pos(), centredOnScreen());
    QCOMPARE(about->size(), QSize(Twips::toPixels(6795), Twips::toPixels(4170)));
    const Qt::WindowFlags flags = about->windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::FramelessWindowHint);
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool); // not in the task bar
    QVERIFY(!about->isModal());
}

// Notes what the splash does while start-up loads the main window.
class StartupWatch : public QObject
{
public:
    explicit StartupWatch(const QString& settingsFile) : m_settingsFile(settingsFile)
    {
        qApp->installEventFilter(this);
    }
    ~StartupWatch() override { qApp->removeEventFilter(this); }

    QStringList steps;
    QPoint splashPlace;
    bool splashTopmost = false;
    bool splashUnmanaged = false;
    bool okShown = true;
    int splashPaintsBeforeLoading = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (auto* splash = qobject_cast<Form22*>(watched)) {
            if (type == QEvent::Show) {
                steps << QStringLiteral("splash shown");
                splashPlace = splash->pos();
                splashTopmost = splash->windowFlags() & Qt::WindowStaysOnTopHint;
                splashUnmanaged = splash->windowFlags() & Qt::X11BypassWindowManagerHint;
            } else if (type == QEvent::Paint &&
                       !steps.contains(QStringLiteral("main window shown"))) {
                ++splashPaintsBeforeLoading;
                if (steps.contains(QStringLiteral("splash painted")))
                    return false;
                // Painted before the main window loads: the settings file,
                // which the loading creates, is not there yet.
                steps << (QFile::exists(m_settingsFile) ? QStringLiteral("painted after loading")
                                                        : QStringLiteral("splash painted"));
                okShown = splash->Command1->isVisible();
            } else if (type == QEvent::Hide) {
                steps << QStringLiteral("splash hidden");
            }
        } else if (qobject_cast<Form1*>(watched) && type == QEvent::Show) {
            steps << QStringLiteral("main window shown");
        }
        return false;
    }

private:
    QString m_settingsFile;
};

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void aboutFromHelp_data();
    void aboutFromHelp();
    void closesWithTheMainWindow();
    void productPicture_data();
    void productPicture();
    void splashAroundTheLoading();
};

void TestAbout::controlsAtTheirPlaces_data()
{
    addPlaceColumns();
    addPlaceRow("Label1", "Form22", {135, 120, 2850, 195}, "Ovrena Quintabell Phone Book V1.0");
    addPlaceRow("Label3", "Form22", {4005, 135, 2865, 255}, "Written by the Quintabell developers");
    addPlaceRow("Label4", "Form22", {4005, 360, 1935, 225}, "All rights reserved.");
    addPlaceRow("Label5", "Form22", {4005, 720, 2685, 1455},
                "You may copy this program and give it to others free of charge, as long as it "
                "stays whole and unchanged. It may not be sold, alone or with other goods.");
    addPlaceRow("Label6", "Form22", {4005, 2145, 2685, 1380},
                "This program comes as it is, without any warranty. Its authors are not liable "
                "for any loss or damage that its use may cause, to data or otherwise.");
}

void TestAbout::controlsAtTheirPlaces()
{
    Form22 about;
    verifyPlaceRow(&about);
    QFETCH(QString, name);
    auto* label = about.findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // Every notice shows whole inside its label.
    if (label->wordWrap())
        QVERIFY(label->heightForWidth(label->width()) <= label->height());
    else
        QVERIFY(label->sizeHint().width() <= label->width());
}

void TestAbout::aboutFromHelp_data()
{
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("OK clicked") << false;
    QTest::newRow("Enter") << true;
}

void TestAbout::aboutFromHelp()
{
    QFETCH(bool, byEnter);
    FormFixture f;
    f.show();
    Form1& w = f.form();
    QVERIFY(!w.aboutWindow());

    w.mnuHelp[2]->trigger();
    QPointer<Form22> about = w.aboutWindow();
    QVERIFY(about);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    verifyLook(about);
    // Unlike the splash, a window the window manager looks after: it takes
    // the focus for its OK button.
    QVERIFY(!(about->windowFlags() & Qt::X11BypassWindowManagerHint));
    QVERIFY(about->Command1->isVisible());
    QCOMPARE(about->Command1->text(), QStringLiteral("OK"));
    QCOMPARE(about->Command1->geometry(), Twips::rect(5250, 3525, 1290, 465));
    QVERIFY(about->Command1->isDefault());
    QVERIFY(about->Command1->font().bold()); // the window's own font
    QCOMPARE(about->Image2->geometry(), Twips::rect(405, 720, 2985, 2460));
    QVERIFY(!about->Image2->pixmap().isNull());

    // The raised frame: white along the top and left, grey along the right
    // and bottom.
    const QImage look = about->grab().toImage();
    const QColor white(255, 255, 255), grey(128, 128, 128);
    QCOMPARE(look.pixelColor(1, 100), white);
    QCOMPARE(look.pixelColor(200, 1), white);
    QCOMPARE(look.pixelColor(Twips::toPixels(6780), 100), grey);
    QCOMPARE(look.pixelColor(200, Twips::toPixels(4148)), grey);
    QCOMPARE(look.pixelColor(240, 30), QColor(192, 192, 192));
    // Not modal: the main window stays usable.
    QVERIFY(w.isEnabled());
    QVERIFY(!QApplication::activeModalWidget());

    // Asked again while open: the same window, no second one.
    w.mnuHelp[2]->trigger();
    QCOMPARE(w.aboutWindow(), about.data());
    QCOMPARE(openAboutWindows().size(), 1);

    // Esc and the window manager's close leave it open: it has neither a
    // cancel button nor a close box.
    QTest::keyClick(about, Qt::Key_Escape);
    QVERIFY(about->isVisible());
    QCloseEvent wmClose;
    QSpontaneKeyEvent::setSpontaneous(&wmClose);
    QApplication::sendEvent(about, &wmClose);
    QVERIFY(about->isVisible());

    if (byEnter)
        QTest::keyClick(about->Command1, Qt::Key_Return);
    else
        QTest::mouseClick(about->Command1, Qt::LeftButton);
    QTRY_VERIFY(!about);
    QVERIFY(!w.aboutWindow());
    QVERIFY(openAboutWindows().isEmpty());

    // Opened anew afterwards.
    w.mnuHelp[2]->trigger();
    QVERIFY(w.aboutWindow());
    QVERIFY(w.aboutWindow()->isVisible());
}

void TestAbout::closesWithTheMainWindow()
{
    QPointer<Form22> about;
    {
        FormFixture f;
        f.show();
        f.form().mnuHelp[2]->trigger();
        about = f.form().aboutWindow();
        QVERIFY(about && about->isVisible());
    }
    QVERIFY(!about);
}

void TestAbout::productPicture_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("background") << QPoint(0, 0) << QColor(0xC0, 0xC0, 0xC0);
    QTest::newRow("background, bottom right") << QPoint(198, 163) << QColor(0xC0, 0xC0, 0xC0);
    QTest::newRow("cover") << QPoint(20, 100) << QColor(0x00, 0x00, 0xC0);
    QTest::newRow("banner") << QPoint(30, 40) << QColor(0xFF, 0xFF, 0x00);
    QTest::newRow("bell") << QPoint(170, 120) << QColor(0xFF, 0xC0, 0x00);
    QTest::newRow("clapper") << QPoint(170, 145) << QColor(0x00, 0x00, 0x00);
}

void TestAbout::productPicture()
{
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    const QImage picture = Form22::productPicture().toImage();
    QCOMPARE(picture.size(), Twips::rect(405, 720, 2985, 2460).size());
    QCOMPARE(picture.pixelColor(at), colour);
}

void TestAbout::splashAroundTheLoading()
{
    TestDir dir;
    StartupWatch watch(dir.file(QStringLiteral("quintabl.ini")));
    // As the program starts: the splash is shown before the main window is
    // built, and painted only after that, still before the loading.
    std::unique_ptr<Form22> splash = ShowSplash();
    QCOMPARE(watch.steps, QStringList{"splash shown"});
    QPointer<Form22> splashWindow = splash.get();
    Form1 form;
    LoadWithSplash(form, std::move(splash));

    QCOMPARE(watch.steps,
             (QStringList{"splash shown", "splash painted", "main window shown", "splash hidden"}));
    // Painted once: as it was exposed, with no second paint of the same.
    QCOMPARE(watch.splashPaintsBeforeLoading, 1);
    QCOMPARE(watch.splashPlace, centredOnScreen());
    QVERIFY(watch.splashTopmost);
    // Put up without the window manager, so it is there at once.
    QVERIFY(watch.splashUnmanaged);
    QVERIFY(!watch.okShown);
    // Gone once the main window is up, and no about window of the main
    // window's own was made.
    QVERIFY(form.isVisible());
    QVERIFY(!splashWindow);
    QVERIFY(openAboutWindows().isEmpty());
    QVERIFY(!form.aboutWindow());
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"

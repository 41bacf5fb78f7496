// The text boxes: a typing limit that cuts what the user enters but never the
// program's texts, one line only, and no letter typed by Alt. Runs offscreen
// and again on a real X server (textbox_x11), where the clipboard and the
// selection come from another program.
#include "platform/widgets/textbox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Has another program own the clipboard (or the primary selection) with
// `text`, as when the user copies in another window. xclip stays to serve it.
bool offerFromXclip(const QString& text, QClipboard::Mode mode)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {"-i", "-selection", mode == QClipboard::Selection ? "primary" : "clipboard"});
    if (!xclip.waitForStarted(5000))
        return false;
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    if (!xclip.waitForFinished(5000))
        return false;
    // The text is there once the clipboard tells it; this process no longer owns it.
    for (int i = 0; i < 50; ++i) {
        if (QGuiApplication::clipboard()->text(mode) == text)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// A window with a menu bar "&File", a box and the comments box, shown and
// active so that shortcuts apply.
struct Window
{
    QMainWindow main;
    QMenu* file = nullptr;
    QLabel* label = nullptr;
    TextBox* box = nullptr;
    TextBox* other = nullptr;
    MultiLineTextBox* comments = nullptr;

    Window()
    {
        file = main.menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("&New"));
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        label = new QLabel(QStringLiteral("&Name"));
        box = new TextBox;
        other = new TextBox;
        label->setBuddy(other);
        comments = new MultiLineTextBox;
        layout->addWidget(box);
        layout->addWidget(label);
        layout->addWidget(other);
        layout->addWidget(comments);
        main.setCentralWidget(central);
        main.show();
        main.activateWindow();
    }
};

} // namespace

class TestTextBox : public QObject
{
    Q_OBJECT
private slots:
    void userInputIsCut_data();
    void userInputIsCut();
    void programTextsAreKeptWhole();
    void altWithALetterTypesNothing_data();
    void altWithALetterTypesNothing();
    void shortcutsStillWork();
    void pasteFromAnotherProgram_data();
    void pasteFromAnotherProgram();
};

void TestTextBox::userInputIsCut_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("preset"); // put there by the program
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("typed past the limit") << 3 << "" << false << "type"
                                          << "1234"
                                          << "123";
    // Key by key, each character the text of one key press: one beyond 16
    // bits takes two places of the limit, and goes in whole or not at all.
    QTest::newRow("typed beyond 16 bits past the limit")
        << 3 << "" << false << "keys" << QString::fromUtf8("10\xf0\x9f\x98\x80") << "10";
    QTest::newRow("typed beyond 16 bits within the limit")
        << 3 << "" << false << "keys" << QString::fromUtf8("1\xf0\x9f\x98\x80")
        << QString::fromUtf8("1\xf0\x9f\x98\x80");
    QTest::newRow("pasted past the limit") << 3 << "" << false << "paste"
                                           << "ABCDE"
                                           << "ABC";
    QTest::newRow("pasted with Shift+Insert") << 3 << "" << false << "shift-insert"
                                              << "ABCDE"
                                              << "ABC";
    QTest::newRow("pasted from the menu") << 3 << "" << false << "menu"
                                          << "ABCDE"
                                          << "ABC";
    QTest::newRow("dropped") << 3 << "" << false << "drop"
                             << "ABCDE"
                             << "ABC";
    QTest::newRow("input method") << 3 << "" << false << "ime"
                                  << "ABCDE"
                                  << "ABC";
    QTest::newRow("paste behind text: the room left") << 5 << "AB" << false << "paste"
                                                      << "CDEFG"
                                                      << "ABCDE";
    QTest::newRow("paste over a selection") << 3 << "MA" << true << "paste"
                                            << "ABCDE"
                                            << "ABC";
    QTest::newRow("an empty first line pasted over a selection") << 50 << "Lee" << true << "paste"
                                                                 << "\r\nAnn"
                                                                 << "";
    QTest::newRow("fits whole") << 50 << "" << false << "paste"
                                << "Lee"
                                << "Lee";
    QTest::newRow("an over-long text takes no typing") << 3 << "ABCDE" << false << "type"
                                                       << "F"
                                                       << "ABCDE";
    QTest::newRow("but its selection can be typed over") << 3 << "ABCDE" << true << "type"
                                                         << "xy"
                                                         << "xy";
    QTest::newRow("paste keeps the first line") << 0 << "" << false << "paste"
                                                << "Multi\nLine\r\nName"
                                                << "Multi";
    QTest::newRow("CR LF ends the line") << 0 << "" << false << "paste"
                                         << "Line\r\nName"
                                         << "Line";
    QTest::newRow("a lone CR too") << 0 << "" << false << "paste"
                                   << "One\rTwo"
                                   << "One";
    QTest::newRow("menu paste: first line") << 0 << "" << false << "menu"
                                            << "a\nb"
                                            << "a";
    QTest::newRow("drop: first line") << 0 << "" << false << "drop"
                                      << "a\r\nb"
                                      << "a";
    QTest::newRow("first line, then the limit") << 3 << "" << false << "paste"
                                                << "ABCDE\nF"
                                                << "ABC";
    QTest::newRow("no limit") << 0 << "" << false << "paste" << QString(40000, u'x')
                              << QString(40000, u'x');
}

void TestTextBox::userInputIsCut()
{
    QFETCH(int, limit);
    QFETCH(QString, preset);
    QFETCH(bool, selectAll);
    QFETCH(QString, how);
    QFETCH(QString, input);
    QFETCH(QString, expected);

    TextBox box;
    box.setTypingLimit(limit);
    box.setText(preset);
    box.show();
    if (selectAll)
        box.selectAll();
    if (how == QLatin1String("type")) {
        QTest::keyClicks(&box, input);
    } else if (how == QLatin1String("keys")) {
        for (qsizetype i = 0; i < input.size(); ++i) {
            const qsizetype units = input.at(i).isHighSurrogate() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, input.mid(i, units),
                                Qt::NoModifier);
            i += units - 1;
        }
    } else if (how == QLatin1String("paste")) {
        QGuiApplication::clipboard()->setText(input);
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    } else if (how == QLatin1String("shift-insert")) {
        QGuiApplication::clipboard()->setText(input);
        QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
    } else if (how == QLatin1String("menu")) {
        QGuiApplication::clipboard()->setText(input);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                box.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&box, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
        QVERIFY(paste);
        paste->trigger();
        menu->close();
    } else if (how == QLatin1String("drop")) {
        QMimeData data;
        data.setText(input);
        const QPointF at(box.width() - 2, box.height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&box, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&box, &drop);
    } else {
        QInputMethodEvent event;
        event.setCommitString(input);
        QApplication::sendEvent(&box, &event);
    }
    QCOMPARE(box.text(), expected);
}

void TestTextBox::programTextsAreKeptWhole()
{
    TextBox box;
    box.setTypingLimit(3);
    const QString text = QStringLiteral("(1234)5678 with\nline\r\nbreaks ") + QString(40000, u'z');
    box.setText(text);
    QCOMPARE(box.text(), text);
    box.insert(QStringLiteral("!")); // the program's own insert is not the user's
    QCOMPARE(box.text(), text + u'!');
}

void TestTextBox::altWithALetterTypesNothing_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("one-line box") << "box";
    QTest::newRow("comments box") << "comments";
}

void TestTextBox::altWithALetterTypesNothing()
{
    QFETCH(QString, which);
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.main));
    QWidget* box = which == QLatin1String("box") ? static_cast<QWidget*>(w.box) : w.comments;
    box->setFocus();
    auto text = [&] {
        return which == QLatin1String("box") ? w.box->text() : w.comments->toPlainText();
    };
    QTest::keyClick(box, Qt::Key_Q, Qt::AltModifier);
    QTest::keyClick(box, Qt::Key_Q, Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(box, Qt::Key_5, Qt::AltModifier);
    QTest::keyClick(box, Qt::Key_Space, Qt::AltModifier);
    QCOMPARE(text(), QString());
    // Plain letters and AltGr (Ctrl+Alt on some keyboards) still type.
    QTest::keyClick(box, Qt::Key_Q);
    QTest::keyClick(box, '@', Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(text(), QStringLiteral("q@"));
}

void TestTextBox::shortcutsStillWork()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.main));
    w.box->setFocus();
    // A label's mnemonic moves the focus to its box, and types nothing.
    QTest::keyClick(w.box, Qt::Key_N, Qt::AltModifier);
    QVERIFY(w.other->hasFocus());
    QCOMPARE(w.box->text(), QString());
    QCOMPARE(w.other->text(), QString());
    // The menu bar's opens its menu, from the one-line box and the comments box.
    for (QWidget* box : {static_cast<QWidget*>(w.box), static_cast<QWidget*>(w.comments)}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(w.file));
        w.file->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
    QCOMPARE(w.box->text(), QString());
    QCOMPARE(w.comments->toPlainText(), QString());
}

void TestTextBox::pasteFromAnotherProgram_data()
{
    QTest::addColumn<bool>("selection"); // the primary selection, pasted by the middle button
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("expected");
    QTest::newRow("clipboard, several lines") << false << 50 << "Multi\nLine\r\nName"
                                              << "Multi";
    QTest::newRow("clipboard, past the limit") << false << 3 << "ABCDE"
                                               << "ABC";
    QTest::newRow("selection, several lines") << true << 50 << "Multi\nLine"
                                              << "Multi";
    QTest::newRow("selection, past the limit") << true << 3 << "ABCDE"
                                               << "ABC";
}

void TestTextBox::pasteFromAnotherProgram()
{
    if (!onX11())
        QSKIP("needs an X server and xclip (textbox_x11)");
    QFETCH(bool, selection);
    QFETCH(int, limit);
    QFETCH(QString, offered);
    QFETCH(QString, expected);
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.main));
    w.box->setTypingLimit(limit);
    w.box->setFocus();
    const QClipboard::Mode mode = selection ? QClipboard::Selection : QClipboard::Clipboard;
    QVERIFY2(offerFromXclip(offered, mode), "xclip did not take the clipboard");
    if (selection)
        QTest::mouseClick(w.box, Qt::MiddleButton, {}, QPoint(5, w.box->height() / 2));
    else
        QTest::keyClick(w.box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.box->text(), expected);
}

QTEST_MAIN(TestTextBox)
#include "tst_textbox.moc"

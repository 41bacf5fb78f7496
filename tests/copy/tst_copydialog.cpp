#include "copy/form7.h"
#include "copyfixture.h"
#include "dialogwatch.h"
#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "modal.h"
#include "othercopy.h"
#include "placetable.h"
#include "platform/widgets/twips.h"
#include "scriptedboxes.h"
#include "storage/entrystore.h"
#include "storage/settings.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

QByteArray book()
{
    return recordBytes({"Lee", "Ann", "Q", "12 Main Street", "Flat 4", "Boston", "MA", "02101",
                        "(617)555-0101", "(617)555-0102", "(617)555-0199", "ann@example.com",
                        "Met at the fair\r\nLikes tea"}) +
           recordBytes({"Long", "Carl", "", "", "", "Chicago", "IL", "", "(312)555-0000"});
}

// Lee, Ann on the card.
struct LeeOnCard : CardFixture
{
    LeeOnCard() : CardFixture(book(), 11)
    {
        QCOMPARE(CurrentEntry.LastName, QStringLiteral("Lee"));
    }
};

QList<qint16> copyOptions()
{
    return QList<qint16>(std::begin(CopyOptions), std::end(CopyOptions));
}

QList<int> states(const Form7& d)
{
    QList<int> out;
    for (QCheckBox* box : d.Check1)
        out << (box->checkState() == Qt::Checked ? 1 : 0);
    return out;
}

void clickCentre(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

const QString LeeLetterhead =
    QStringLiteral("Ann Q Lee\r\n12 Main Street\r\nFlat 4\r\nBoston MA 02101\r\n(617)555-0101");

} // namespace

class TestCopyDialog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { cleanupModals(); }

    void loadShowsStartupChoices();
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void copy_data();
    void copy();
    void cancelLeavesClipboard_data();
    void cancelLeavesClipboard();
    void labelsTakeNoClicks();
    void nothingOnTheCard();
    void bookChangedElsewhere();
    void screenshot();
};

void TestCopyDialog::loadShowsStartupChoices()
{
    LeeOnCard c;
    Form1& w = c.form();
    withCopyDialog(w, [&](Form7& d) {
        QVERIFY(!w.isEnabled());
        QCOMPARE(states(d), (QList<int>{1, 1, 1, 1, 1, 0, 0, 0, 0}));
        QVERIFY(d.Option1->isChecked());
        QVERIFY(!d.Option2->isChecked());
        const auto centred = [](int start, int size, int own) {
            return Twips::toPixels(start + int(std::nearbyint((size - double(own)) / 2)));
        };
        QCOMPARE(d.pos(), QPoint(centred(w.leftTwips(), w.widthTwips(), Form7::DesignedWidth),
                                 centred(w.topTwips(), w.heightTwips(), Form7::DesignedHeight)));
    });
    QVERIFY(w.isEnabled());
}

void TestCopyDialog::controlsAtTheirPlaces_data()
{
    addPlaceColumns();
    addPlaceRow("Frame1", "Form7", {90, 180, 3705, 2175}, "Copy what:");
    addPlaceRow("Check1_0", "Frame1", {270, 300, 1230, 255}, "First Name");
    addPlaceRow("Check1_1", "Frame1", {270, 660, 1230, 255}, "Last Name");
    addPlaceRow("Check1_2", "Frame1", {270, 1020, 1455, 255}, "Middle Initial");
    addPlaceRow("Check1_3", "Frame1", {270, 1380, 1410, 255}, "Full Address");
    addPlaceRow("Check1_4", "Frame1", {2070, 300, 1365, 255}, "Telephone 1");
    addPlaceRow("Check1_5", "Frame1", {2070, 660, 1365, 255}, "Telephone 2");
    addPlaceRow("Check1_6", "Frame1", {2070, 1020, 1320, 255}, "Fax/Beeper");
    addPlaceRow("Check1_7", "Frame1", {2070, 1380, 1230, 255}, "E-Mail");
    addPlaceRow("Check1_8", "Frame1", {1215, 1800, 1230, 255}, "Comments");
    addPlaceRow("Frame2", "Form7", {90, 2580, 3705, 795}, "Format:");
    addPlaceRow("Option1", "Frame2", {180, 300, 240, 255}, "");
    addPlaceRow("Label3", "Frame2", {450, 240, 1455, 435}, "Word Processor letterhead");
    addPlaceRow("Option2", "Frame2", {2025, 300, 240, 255}, "");
    addPlaceRow("Label4", "Frame2", {2295, 240, 1095, 435}, "Spreadsheet format");
    addPlaceRow("Command1", "Form7", {810, 3660, 1095, 375}, "Copy");
    addPlaceRow("Command2", "Form7", {2115, 3660, 1095, 375}, "Cancel");
}

void TestCopyDialog::controlsAtTheirPlaces()
{
    LeeOnCard c;
    withCopyDialog(c.form(), [&](Form7& d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Copy"));
        QCOMPARE(d.size(), QSize(Twips::toPixels(Form7::DesignedWidth),
                                 Twips::toPixels(Form7::DesignedHeight)));
        QVERIFY(d.font().bold());
        QVERIFY(d.Command1->isDefault());
        verifyPlaceRow(&d);
    });
}

void TestCopyDialog::copy_data()
{
    QTest::addColumn<QList<int>>("clicked"); // boxes clicked in the dialog
    QTest::addColumn<bool>("spreadsheet");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint16>>("options");

    QTest::newRow("start-up choices") << QList<int>{} << false << false << LeeLetterhead
                                      << QList<qint16>{1, 1, 1, 1, 1, 0, 0, 0, 0};
    QTest::newRow("spreadsheet, by Enter")
        << QList<int>{3, 4, 8} << true << true
        << QStringLiteral("Ann\tQ\tLee\r\nMet at the fair\r\nLikes tea")
        << QList<qint16>{1, 1, 1, 0, 0, 0, 0, 0, 1};
    QTest::newRow("nothing checked")
        << QList<int>{0, 1, 2, 3, 4} << false << false << QString() << QList<qint16>(9, 0);
}

void TestCopyDialog::copy()
{
    QFETCH(QList<int>, clicked);
    QFETCH(bool, spreadsheet);
    QFETCH(bool, byEnter);
    QFETCH(QString, text);
    QFETCH(QList<qint16>, options);

    LeeOnCard c;
    Form1& w = c.form();
    const EntryRecord before = CurrentEntry;
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto watch = std::unique_ptr<OwnerEnabledAtHide>();
    withCopyDialog(w, [&](Form7& d) {
        watch = std::make_unique<OwnerEnabledAtHide>(&d, &w);
        for (int k : clicked)
            QTest::mouseClick(d.Check1[k], Qt::LeftButton);
        if (spreadsheet)
            clickCentre(d.Option2);
        if (byEnter)
            QTest::keyClick(d.Check1[0], Qt::Key_Return);
        else
            QTest::mouseClick(d.Command1, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    QVERIFY(watch->ownerWasEnabled());
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    QCOMPARE(copyOptions(), options);
    QCOMPARE(CopyFormat, qint16(spreadsheet ? 2 : 1));
    // The card and the entry behind it stay as they were.
    QVERIFY(w.EntryShown);
    QCOMPARE(w.Label1[0]->text(), QStringLiteral("Lee,"));
    for (int i = 0; i < EntryRecord::FieldCount; ++i)
        QCOMPARE(CurrentEntry.field(i), before.field(i));
}

void TestCopyDialog::bookChangedElsewhere()
{
    // Another copy of the program deleted the entry on the card: OK copies
    // nothing, closes the dialog, and the main window reads the list again,
    // with its tab kept and the card empty, and says so once.
    LeeOnCard c;
    Form1& w = c.form();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    deleteInOtherCopy(QStringLiteral("Lee"));
    ScriptedBoxes boxes;
    boxes.expect({BookReadAgain, QStringLiteral("Quintabell"), MessageBox::Buttons::Ok,
                  MessageBox::Icon::Information, MessageBox::Answer::Ok});
    withCopyDialog(w, [&](Form7& d) {
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    boxes.verifyAllAsked();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QVERIFY(w.isEnabled());
    QVERIFY(!w.EntryShown);
    QVERIFY(w.Label1[0]->text().isEmpty());
    QCOMPARE(w.CurrentTab, qint16(11));
    QCOMPARE(w.Combo1->count(), 1);
    QVERIFY(w.Combo1->line(0).startsWith(QStringLiteral("Long")));
}

void TestCopyDialog::cancelLeavesClipboard_data()
{
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Esc") << true;
}

void TestCopyDialog::cancelLeavesClipboard()
{
    QFETCH(bool, byEsc);

    LeeOnCard c;
    Form1& w = c.form();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto watch = std::unique_ptr<OwnerEnabledAtHide>();
    withCopyDialog(w, [&](Form7& d) {
        watch = std::make_unique<OwnerEnabledAtHide>(&d, &w);
        QTest::mouseClick(d.Check1[1], Qt::LeftButton); // last name off
        QTest::mouseClick(d.Check1[7], Qt::LeftButton); // e-mail on
        clickCentre(d.Option2);
        if (byEsc)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            QTest::mouseClick(d.Command2, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    QVERIFY(watch->ownerWasEnabled());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // The choices are kept for the next opening all the same.
    QCOMPARE(copyOptions(), (QList<qint16>{1, 0, 1, 1, 1, 0, 0, 1, 0}));
    QCOMPARE(CopyFormat, qint16(2));
    withCopyDialog(w, [&](Form7& d) {
        QCOMPARE(states(d), (QList<int>{1, 0, 1, 1, 1, 0, 0, 1, 0}));
        QVERIFY(d.Option2->isChecked());
        QTest::mouseClick(d.Command1, Qt::LeftButton);
    });
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Ann\tQ\r\n12 Main Street\r\nFlat 4\r\nBoston\tMA\t02101\r\n"
                            "(617)555-0101\r\nann@example.com"));
}

void TestCopyDialog::labelsTakeNoClicks()
{
    LeeOnCard c;
    withCopyDialog(c.form(), [&](Form7& d) {
        clickCentre(d.Label4);
        QVERIFY(d.Option1->isChecked());
        clickCentre(d.Option2);
        QVERIFY(d.Option2->isChecked());
        clickCentre(d.Label3);
        QVERIFY(d.Option2->isChecked());
        clickCentre(d.Option1);
        QVERIFY(d.Option1->isChecked());
        QVERIFY(!d.Option2->isChecked());
        QTest::mouseClick(d.Command2, Qt::LeftButton);
    });
    QCOMPARE(CopyFormat, qint16(1));
}

void TestCopyDialog::nothingOnTheCard()
{
    // A search reads every entry, the last one stays behind in CurrentEntry.
    FormFixture f(FormFixture::Files{QByteArray(), book(), true});
    f.show();
    Form1& w = f.form();
    QTest::mouseClick(w.Picture2[27], Qt::LeftButton);
    QVERIFY(!w.EntryShown);
    QCOMPARE(CurrentEntry.LastName, QStringLiteral("Long"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    bool opened = false;
    onNextModal(
        [&](QWidget* dialog) {
            opened = true;
            qobject_cast<QDialog*>(dialog)->done(QDialog::Rejected);
        },
        500);
    ShowCopyDialog(w);
    QTest::qWait(600);
    QVERIFY(!opened);
    QVERIFY(w.isEnabled());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void TestCopyDialog::screenshot()
{
    // Not a check: a picture of the dialog for people to look at.
    LeeOnCard c;
    withCopyDialog(c.form(), [&](Form7& d) {
        const QString dir = QStringLiteral(SCREENSHOT_DIR);
        QDir().mkpath(dir);
        d.grab().save(dir + QStringLiteral("/copy.png"));
    });
}

QTEST_MAIN(TestCopyDialog)
#include "tst_copydialog.moc"

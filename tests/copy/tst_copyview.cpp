// The copy dialog given a fake main window: it needs nothing of the window
// but what the narrow view offers.
#include "copy/form7.h"
#include "fakeview.h"
#include "modal.h"
#include "platform/widgets/twips.h"
#include "storage/entrystore.h"
#include "storage/settings.h"
#include "testdir.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <cmath>

class TestCopyView : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { cleanupModals(); }
    void placesItselfOnTheOwnerAndGivesItBack();
    void nothingOnTheCardOpensNothing();
};

void TestCopyView::placesItselfOnTheOwnerAndGivesItBack()
{
    // A book the card's entry comes from: Copy checks it is still the same.
    TestDir dir;
    writeBytes(dir.file(QStringLiteral("quintabl.dat")), recordBytes({"Lee", "Ann"}));
    QVERIFY(LoadIndex(0).ok);
    FakeView view;
    view.left = 1500;
    view.top = 3000;
    view.shown = true;
    CurrentEntry = EntryRecord();
    CurrentEntry.LastName = QStringLiteral("Lee");
    CurrentEntry.FirstName = QStringLiteral("Ann");
    for (qint16& option : CopyOptions)
        option = 0;
    CopyOptions[0] = 1; // the name alone
    CopyFormat = 1;

    bool ownerDisabled = false;
    QPoint place;
    onNextModal([&](QWidget* dialog) {
        ownerDisabled = !view.owner.isEnabled();
        place = dialog->pos();
        dialog->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    ShowCopyDialog(view);

    QVERIFY2(ownerDisabled, "the owner was not disabled while the dialog was open");
    QVERIFY2(view.owner.isEnabled(), "the owner was not enabled again");
    // Centred on the owner's place, as the dialog's formula says.
    const auto centred = [](int start, int size, int own) {
        return start + int(std::nearbyint((size - double(own)) / 2));
    };
    QCOMPARE(place, QPoint(Twips::toPixels(centred(1500, 8790, Form7::DesignedWidth)),
                           Twips::toPixels(centred(3000, 5775, Form7::DesignedHeight))));
    QVERIFY2(QGuiApplication::clipboard()->text().contains(QStringLiteral("Ann")),
             qPrintable(view.asked.join(u'|')));
}

void TestCopyView::nothingOnTheCardOpensNothing()
{
    FakeView view;
    view.shown = false;
    bool opened = false;
    onNextModal(
        [&](QWidget* dialog) {
            opened = true;
            dialog->close();
        },
        300);
    ShowCopyDialog(view);
    QVERIFY(!opened);
    QVERIFY(view.asked.isEmpty());
}

QTEST_MAIN(TestCopyView)
#include "tst_copyview.moc"

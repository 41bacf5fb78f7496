// The find dialog given a fake main window: what a Find asks of the window.
#include "fakeview.h"
#include "find/form5.h"
#include "modal.h"
#include "platform/widgets/textbox.h"
#include "storage/search.h"
#include "testdir.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestFindView : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { cleanupModals(); }
    void findFillsTheListOnce_data();
    void findFillsTheListOnce();
};

void TestFindView::findFillsTheListOnce_data()
{
    QTest::addColumn<qint16>("tab");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<qint16>("tabAfter");

    const QStringList gather{QStringLiteral("gather 27")};
    const QStringList fill{QStringLiteral("fill")};
    // Opening the "?" tab fills it; the tab already open is filled again,
    // never closed.
    QTest::newRow("no tab open") << MainView::NoTab << QStringLiteral("mac") << gather
                                 << MainView::SearchTab;
    QTest::newRow("a letter tab open")
        << qint16(11) << QStringLiteral("mac") << gather << MainView::SearchTab;
    QTest::newRow("\"?\" open") << MainView::SearchTab << QStringLiteral("mac") << fill
                                << MainView::SearchTab;
    QTest::newRow("\"?\" open, the empty text")
        << MainView::SearchTab << QString() << fill << MainView::SearchTab;
    QTest::newRow("no tab open, the empty text")
        << MainView::NoTab << QString() << gather << MainView::SearchTab;
}

void TestFindView::findFillsTheListOnce()
{
    QFETCH(qint16, tab);
    QFETCH(QString, text);
    QFETCH(QStringList, asked);
    QFETCH(qint16, tabAfter);

    TestDir dir; // the settings the dialog reads
    FakeView view;
    view.tab = tab;
    FindEveryEntry = true;
    bool clicked = false;
    onNextModal([&](QWidget* dialog) {
        auto* find = qobject_cast<Form5*>(dialog);
        QVERIFY(find);
        find->Text1->setText(text);
        clicked = true;
        find->Command1->click();
    });
    ShowFindDialog(view);

    QVERIFY2(clicked, "the find dialog did not open");
    QCOMPARE(view.asked, asked);
    QCOMPARE(view.tab, tabAfter);
    QCOMPARE(FindText, text);
    QVERIFY(!FindEveryEntry);
}

QTEST_MAIN(TestFindView)
#include "tst_findview.moc"

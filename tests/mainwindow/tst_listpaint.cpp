#include "formfixture.h"

#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/linedelegate.h"

#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTest>

// The entry list draws its rows from text laid out once and kept. What it
// draws must be what the style's own item drawing draws, to the pixel: each
// state a row can be in, for lines of every kind the list holds, is drawn
// both ways and the two pictures compared.
class TestListPaint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowsAsTheStyleDrawsThem_data();
    void rowsAsTheStyleDrawsThem();
    void windowAsTheStyleDrawsIt_data();
    void windowAsTheStyleDrawsIt();
    void keepsOnlyTheLinesPaintedLast();

private:
    std::unique_ptr<FormFixture> m_fixture;
};

namespace {

QString columns(const QString& name, const QString& tel, int row)
{
    return name.leftJustified(49) + tel.leftJustified(40) + QString::number(row).leftJustified(11);
}

// Lines as the list holds them, one of each kind.
QStringList awkwardLines()
{
    return {
        columns(QStringLiteral("Lee, Ann"), QStringLiteral("(617)555-0101"), 7),
        // Latin-1 and the other letters and marks of Windows-1252.
        columns(QStringLiteral("M\u00fcller, Zo\u00eb \u00c6r\u00f8 caf\u00e9 \u00c0\u00c9\u00ce\u00d5"
                               "\u00dc\u00c7 \u00df\u00ff"),
                QStringLiteral("\u20ac\u0160\u017d\u0153\u0178 \u2018\u2019\u201c\u201d "
                               "\u2013\u2014\u2026\u2122\u2022"),
                12),
        // A line break kept in a line; the list shows a space for each character.
        columns(QStringLiteral("Met at the fair\r\nLikes tea"), QStringLiteral("()"), 3),
        // Far wider than the list, and with the glyphs that reach lowest and highest.
        QStringLiteral("Wolfeschlegelsteinhausenbergerdorff, gjpqy_|[]{}() $@ ^`~ ")
                .leftJustified(140, u'W') +
            QStringLiteral("140"),
        QString(),
        columns(QStringLiteral("adams, Bob"), QStringLiteral("()"), 2),
    };
}

// Where two pictures first differ, or an empty text when they are the same.
QString difference(const QImage& a, const QImage& b, int rowHeight)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i)
            if (x.pixel(i, j) != y.pixel(i, j))
                return QStringLiteral("pixel (%1, %2) of line %3: %4 instead of %5")
                    .arg(i)
                    .arg(j)
                    .arg(rowHeight > 0 ? j / rowHeight : -1)
                    .arg(y.pixel(i, j), 8, 16, QChar(u'0'))
                    .arg(x.pixel(i, j), 8, 16, QChar(u'0'));
    return QString();
}

// Keeps the option the view paints its first row with.
class OptionRecorder : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable std::optional<QStyleOptionViewItem> first;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (index.row() == 0)
            first = option;
        QStyledItemDelegate::paint(painter, option, index);
    }
};

enum State { Selected = 1, Focus = 2, Disabled = 4, Inactive = 8 };

} // namespace

void TestListPaint::initTestCase()
{
    m_fixture = std::make_unique<FormFixture>(withSampleBook());
    m_fixture->show();
    Form1& w = m_fixture->form();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.GatherTab(11); // L
    QVERIFY(w.Combo1->isVisible());
    LineList* list = w.Combo1->list();
    list->lines()->setLines(awkwardLines());
    // The view places its rows when it is next asked where one is.
    QVERIFY(list->visualRowRect(0).isValid());
}

void TestListPaint::cleanupTestCase()
{
    m_fixture.reset();
}

void TestListPaint::rowsAsTheStyleDrawsThem_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("normal") << 0;
    QTest::newRow("selected") << int(Selected);
    QTest::newRow("current with focus") << int(Focus);
    QTest::newRow("selected with focus") << int(Selected | Focus);
    QTest::newRow("disabled") << int(Disabled);
    QTest::newRow("selected, disabled") << int(Selected | Disabled);
    QTest::newRow("selected with focus, disabled") << int(Selected | Focus | Disabled);
    QTest::newRow("selected, window not active") << int(Selected | Inactive);
    QTest::newRow("current with focus, window not active") << int(Focus | Inactive);
}

void TestListPaint::rowsAsTheStyleDrawsThem()
{
    QFETCH(int, state);
    LineList* list = m_fixture->form().Combo1->list();
    QAbstractItemDelegate* const ours = list->itemDelegate();
    QVERIFY(qobject_cast<LineDelegate*>(ours));

    // The option the view itself paints with, for its palette, font and
    // metrics; the state is then set as each case asks.
    OptionRecorder recorder;
    list->setItemDelegate(&recorder);
    list->viewport()->grab();
    list->setItemDelegate(ours);
    QVERIFY(recorder.first);
    QStyleOptionViewItem option = *recorder.first;
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Enabled |
                      QStyle::State_Active);
    if (state & Selected)
        option.state |= QStyle::State_Selected;
    if (state & Focus)
        option.state |= QStyle::State_HasFocus;
    if (!(state & Disabled))
        option.state |= QStyle::State_Enabled;
    if (!(state & Inactive))
        option.state |= QStyle::State_Active;

    const int h = option.rect.height();
    const int n = list->count();
    const auto draw = [&](const QAbstractItemDelegate& delegate) {
        QImage image(option.rect.width(), h * n, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        for (int row = 0; row < n; ++row) {
            QStyleOptionViewItem o = option;
            o.rect.moveTo(0, row * h);
            delegate.paint(&p, o, list->model()->index(row, 0));
        }
        return image;
    };
    const QStyledItemDelegate plain;
    const QImage before = draw(plain);
    QCOMPARE(difference(before, draw(*ours), h), QString());
    // And again, from the lines kept.
    QCOMPARE(difference(before, draw(*ours), h), QString());
}

void TestListPaint::windowAsTheStyleDrawsIt_data()
{
    QTest::addColumn<int>("current"); // -1: none
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing chosen") << -1 << true;
    QTest::newRow("a line chosen") << 1 << true;
    QTest::newRow("greyed") << -1 << false;
    QTest::newRow("greyed, a line chosen") << 1 << false;
    QTest::newRow("greyed, the long line chosen") << 3 << false;
}

void TestListPaint::windowAsTheStyleDrawsIt()
{
    QFETCH(int, current);
    QFETCH(bool, enabled);
    Form1& w = m_fixture->form();
    LineList* list = w.Combo1->list();
    QAbstractItemDelegate* const ours = list->itemDelegate();
    if (current >= 0)
        list->setCurrentRow(current);
    else
        list->selectionModel()->clear();
    w.setEnabled(enabled);

    QStyledItemDelegate plain;
    list->setItemDelegate(&plain);
    const QImage before = w.grab().toImage();
    list->setItemDelegate(ours);
    auto* lineDelegate = qobject_cast<LineDelegate*>(ours);
    lineDelegate->clear();
    const QImage after = w.grab().toImage();
    w.setEnabled(true);
    QVERIFY(lineDelegate->keptCount() >= 3); // the rows were its to draw
    QCOMPARE(difference(before, after, 0), QString());
}

void TestListPaint::keepsOnlyTheLinesPaintedLast()
{
    EntryList entries(nullptr, QStringLiteral("entries"));
    LineList& list = *entries.list();
    QStringList lines;
    for (int i = 0; i < 3 * LineDelegate::Kept; ++i)
        lines << columns(QStringLiteral("Line %1").arg(i), QString(), i);
    list.lines()->setLines(lines);
    auto* delegate = qobject_cast<LineDelegate*>(list.itemDelegate());
    QVERIFY(delegate);

    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.textElideMode = list.textElideMode();
    option.rect = QRect(0, 0, 300, 16);
    QImage image(300, 16, QImage::Format_RGB32);
    QPainter p(&image);
    for (int row = 0; row < list.count(); ++row)
        delegate->paint(&p, option, list.model()->index(row, 0));
    QCOMPARE(delegate->keptCount(), LineDelegate::Kept);
    list.lines()->setLines(lines.mid(0, 2));
    QCOMPARE(delegate->keptCount(), 0);
}

QTEST_MAIN(TestListPaint)
#include "tst_listpaint.moc"

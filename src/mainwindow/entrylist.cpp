#include "mainwindow/entrylist.h"

#include "mainwindow/englishorder.h"
#include "mainwindow/linedelegate.h"
#include "platform/widgets/textbox.h"

#include <QCollator>
#include <QFontMetrics>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

void LineModel::setLines(const QStringList& lines)
{
    beginResetModel();
    m_lines = lines;
    endResetModel();
}

int LineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return QVariant();
    if (role == Qt::EditRole)
        return m_lines[index.row()];
    if (role == Qt::DisplayRole)
        return shownLine(m_lines[index.row()]);
    return QVariant();
}

QString LineModel::shownLine(const QString& line)
{
    // The list would draw a line break as a break, the rest of the line on
    // a second row and the telephone out of its column. Each character of
    // CR LF is shown as a space of its own, as the edit field shows them,
    // so every column stays where it is.
    if (!line.contains(u'\r') && !line.contains(u'\n'))
        return line;
    QString shown = line;
    for (QChar& c : shown)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return shown;
}

Qt::ItemFlags LineModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

LineList::LineList(QWidget* parent) : QListView(parent), m_model(new LineModel(this))
{
    setModel(m_model);
    auto* delegate = new LineDelegate(this);
    setItemDelegate(delegate);
    // The lines laid out for painting are dropped with the lines.
    connect(m_model, &QAbstractItemModel::modelReset, delegate, &LineDelegate::clear);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int LineList::currentRow() const
{
    return currentIndex().row();
}

void LineList::setCurrentRow(int row)
{
    selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
}

QRect LineList::visualRowRect(int row) const
{
    return visualRect(m_model->index(row));
}

void LineList::scrollToRow(int row, ScrollHint hint)
{
    scrollTo(m_model->index(row), hint);
}

EntryList::EntryList(QWidget* parent, const QString& name) : QWidget(parent)
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = new TextBox(this);
    m_edit->setObjectName(name + QStringLiteral("_edit"));
    m_list = new LineList(this);
    m_list->setObjectName(name + QStringLiteral("_list"));
    // Lines are 100 characters; the row number at their end stays out of
    // sight, and a long line must not be shortened with "...".
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setUniformItemSizes(true);
    m_list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_edit);
    layout->addWidget(m_list, 1);
    setFocusProxy(m_edit);

    m_edit->installEventFilter(this);
    connect(m_list, &QAbstractItemView::pressed, this,
            [this](const QModelIndex& index) { choose(index.row()); });
}

QString EntryList::text() const
{
    return m_edit->text();
}

void EntryList::setText(const QString& text)
{
    m_edit->setText(text);
}

void EntryList::clear()
{
    m_list->lines()->setLines({});
    m_edit->clear();
}

void EntryList::clearText()
{
    m_edit->clear();
}

int EntryList::count() const
{
    return m_list->count();
}

QString EntryList::line(int i) const
{
    return m_list->lines()->lines().value(i);
}

QLocale EntryList::collationLocale()
{
    // The C and POSIX locales (also "C.UTF-8") have no collation of their
    // own, and a collator for them compares code points, capitals first,
    // whatever case sensitivity it is given. Minimal systems and services
    // run in them; the list is then ordered as in English, which ignores
    // case and puts accented letters beside their base letters.
    const QLocale user;
    if (user.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return user;
}

void EntryList::sortLines(QStringList& lines)
{
    // Compared directly rather than through sort keys: lines differ within
    // their first characters, where the collator's comparison stops, while a
    // key has to be made from every character of the line, and making the
    // keys cost five times what the comparisons do on a full book. The
    // order is the same: a key compares as its text does.
    //
    // The list is often filled again with the very lines it had: the find
    // dialog fills the "?" tab twice in a row, and a tab chosen again lists
    // what it listed before. The lines sorted last and their order are kept,
    // and the same lines under the same locale take that order without
    // being compared again.
    static QStringList lastLines;
    static QStringList lastOrder;
    static QString lastLocale;
    const QLocale locale = collationLocale();
    const QString localeName = locale.bcp47Name();
    if (localeName == lastLocale && lines == lastLines) {
        lines = lastOrder;
        return;
    }
    lastLines = lines;
    orderLines(lines);
    lastOrder = lines;
    lastLocale = localeName;
}

void EntryList::orderLines(QStringList& lines)
{
    // In English the lines are compared by the program's own table of the
    // collation; the collator is opened only for another language, or for
    // a line with a character the table lacks.
    const QLocale locale = collationLocale();
    const bool english = locale.language() == QLocale::English;
    std::optional<QCollator> collator;
    std::stable_sort(lines.begin(), lines.end(), [&](const QString& a, const QString& b) {
        if (english)
            if (const std::optional<int> order = EnglishOrder::compare(a, b))
                return *order < 0;
        if (!collator) {
            collator.emplace(locale);
            collator->setCaseSensitivity(Qt::CaseInsensitive);
        }
        return collator->compare(a, b) < 0;
    });
}

void EntryList::loadGlyphs()
{
    // The first tab's paint is for the most part the glyphs of the list's
    // font and of its edit field's, made one by one as they first appear,
    // once for each of the four quarter-pixel places a glyph can fall on.
    // The fonts keep them for every later paint, on the screen or off it:
    // drawn into an image of the screen's kind, they are ready before the
    // first tab is chosen. The characters of plain text are drawn, which
    // most lines are made of; one font at one place at each turn of the
    // event loop, so that input waits for a millisecond at most.
    static const QString text = [] {
        QString t;
        for (char16_t c = 0x20; c < 0x7F; ++c)
            t += QChar(c);
        return t;
    }();
    const int step = m_glyphStep++;
    if (step >= 8)
        return;
    QWidget* const shown = step < 4 ? static_cast<QWidget*>(m_list->viewport()) : m_edit;
    const QFont font(shown->font(), shown);
    if (step >= 4 && font == QFont(m_list->font(), m_list->viewport())) {
        m_glyphStep = 8; // the edit field's glyphs are the list's
        return;
    }
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(QPointF((step % 4) / 4.0, metrics.ascent()), text);
    painter.end();
    QTimer::singleShot(0, this, &EntryList::loadGlyphs);
}

void EntryList::setLines(QStringList lines, bool sorted)
{
    if (!sorted)
        sortLines(lines);
    if (m_list->lines()->lines() == lines) {
        // As emptied and filled again: no line current or selected, the
        // list scrolled where it was.
        m_list->selectionModel()->clear();
        return;
    }
    m_list->setUpdatesEnabled(false);
    m_list->lines()->setLines(lines);
    m_list->setUpdatesEnabled(true);
}

void EntryList::choose(int row)
{
    if (row < 0 || row >= m_list->count())
        return;
    m_list->setCurrentRow(row);
    m_edit->setText(line(row));
    emit clicked();
}

bool EntryList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::FocusIn)
        emit gotFocus();
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int n = m_list->count();
        if (n == 0)
            return false;
        const int page =
            std::max(1, m_list->viewport()->height() / std::max(1, m_list->sizeHintForRow(0)) - 1);
        const int current = m_list->currentRow();
        int row = -1;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
            row = current < 0 ? 0 : std::max(0, current - 1);
            break;
        case Qt::Key_Down:
            row = current < 0 ? 0 : std::min(n - 1, current + 1);
            break;
        case Qt::Key_PageUp:
            row = std::max(0, (current < 0 ? 0 : current) - page);
            break;
        case Qt::Key_PageDown:
            row = std::min(n - 1, (current < 0 ? 0 : current) + page);
            break;
        case Qt::Key_Home:
            row = 0;
            break;
        case Qt::Key_End:
            row = n - 1;
            break;
        default:
            return false;
        }
        if (row != current || row >= 0)
            choose(row);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

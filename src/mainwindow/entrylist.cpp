#include "entrylist.h"

#include "textbox.h"

#include <QCollator>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

EntryList::EntryList(QWidget* parent, const QString& name) : QWidget(parent)
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = new TextBox(this);
    m_edit->setObjectName(name + QStringLiteral("_edit"));
    m_list = new QListWidget(this);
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
    connect(m_list, &QListWidget::itemPressed, this,
            [this](QListWidgetItem* item) { choose(m_list->row(item)); });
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
    m_list->clear();
    m_edit->clear();
}

int EntryList::count() const
{
    return m_list->count();
}

QString EntryList::line(int i) const
{
    const QListWidgetItem* item = m_list->item(i);
    return item ? item->text() : QString();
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
    // A line's sort key costs more to make than the sort itself, and most
    // lines come back unchanged at the next fill (another tab, the same tab
    // again, a refill after a change): keys are kept for the lines seen
    // lately, for the locale they were made in.
    static QString keysLocale;
    static QHash<QString, QCollatorSortKey> keys;
    const QLocale locale = collationLocale();
    if (locale.name() != keysLocale || keys.size() > 4 * 3060) {
        keys.clear();
        keysLocale = locale.name();
    }
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    // Copies (they share their data): a pointer into the hash would not
    // survive the hash growing.
    std::vector<QCollatorSortKey> lineKeys;
    lineKeys.reserve(size_t(lines.size()));
    for (const QString& line : lines) {
        auto it = keys.constFind(line);
        if (it == keys.constEnd())
            it = keys.insert(line, collator.sortKey(line));
        lineKeys.push_back(*it);
    }
    std::vector<int> order(size_t(lines.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&lineKeys](int a, int b) {
        return lineKeys[size_t(a)].compare(lineKeys[size_t(b)]) < 0;
    });
    QStringList sorted;
    sorted.reserve(lines.size());
    for (int i : order)
        sorted << lines[i];
    lines = sorted;
}

void EntryList::addLines(const QStringList& lines)
{
    QStringList all = lines;
    for (int i = 0; i < m_list->count(); ++i)
        all << m_list->item(i)->text();
    sortLines(all);
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    m_list->addItems(all);
    m_list->setUpdatesEnabled(true);
}

void EntryList::choose(int row)
{
    if (row < 0 || row >= m_list->count())
        return;
    m_list->setCurrentRow(row);
    m_edit->setText(m_list->item(row)->text());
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

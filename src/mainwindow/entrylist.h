#pragma once

#include <QLocale>
#include <QStringList>
#include <QWidget>

#include <QAbstractListModel>
#include <QListView>

class QLineEdit;

// The lines of the entry list, held once: a full book's 3060 lines as
// list-widget items would take half a megabyte more.
class LineModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    const QStringList& lines() const { return m_lines; }
    void setLines(const QStringList& lines);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A line as the list shows it: each line break character as a space.
    // The line itself, and what the lines are sorted by, keep them.
    static QString shownLine(const QString& line);

private:
    QStringList m_lines;
};

// The list part of the entry list, with its lines by row.
class LineList : public QListView
{
    Q_OBJECT
public:
    explicit LineList(QWidget* parent);

    LineModel* lines() const { return m_model; }
    int count() const { return m_model->rowCount(); }
    int currentRow() const;
    // Makes `row` current and the only line selected.
    void setCurrentRow(int row);
    QRect visualRowRect(int row) const;
    void scrollToRow(int row, ScrollHint hint = EnsureVisible);

private:
    LineModel* m_model;
};

// The entry list: an edit field over an always-open list, one control. Its
// lines are kept in ascending order of their whole text without regard to
// case, by the user's locale.
class EntryList : public QWidget
{
    Q_OBJECT
public:
    EntryList(QWidget* parent, const QString& name);

    QLineEdit* editField() const { return m_edit; }
    LineList* list() const { return m_list; }

    QString text() const;
    void setText(const QString& text);

    // Empties the list and the edit field.
    void clear();
    // Empties the edit field; the list keeps its lines.
    void clearText();
    int count() const;
    QString line(int i) const;
    // Lists these lines and no others, sorted (unless `sorted` says they are
    // in the list's order already), with none of them chosen. When they are
    // the very lines listed already, the list keeps them and has nothing to
    // paint again.
    void setLines(QStringList lines, bool sorted = false);

    // Draws the characters of plain text in the list's fonts once, out of
    // sight and a little at a time, so that the first lines it shows find
    // their glyphs made already.
    void loadGlyphs();

    // Sorts lines the way the list keeps them.
    static void sortLines(QStringList& lines);
    // The same order, without sortLines' memory of the lines it sorted last.
    static void orderLines(QStringList& lines);
    // The locale whose collation orders the lines: the user's, or English
    // where the user's locale is C or POSIX, which have no collation.
    static QLocale collationLocale();

signals:
    // A line was chosen with the mouse or the keys: it is now in the edit field.
    void clicked();
    void gotFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int row);

    QLineEdit* m_edit;
    LineList* m_list;
    int m_glyphStep = 0; // of loadGlyphs
};

#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>

// Draws the entry list's rows as the style's item drawing does, pixel for
// pixel, but from text laid out once: the style lays out and shapes a row's
// line several times at every paint, and the whole list is painted again
// each time the main window is greyed under a dialog and back. Only the
// lines painted last are kept, a few screens' worth.
class LineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~LineDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Forgets every line laid out: the lines listed have changed.
    void clear() const;

    // How many lines are kept at most, and how many are now.
    static constexpr int Kept = 32;
    int keptCount() const { return int(m_layouts.size()); }

private:
    struct Laid
    {
        std::shared_ptr<QTextLayout> layout;
        QPointF offset; // of the text's origin from the row's text rectangle
        quint64 used = 0;
    };

    const Laid* laidOut(const QStyleOptionViewItem& opt, const QRect& textRect,
                        qreal deviceRatio) const;

    // What every kept layout was made for; a change drops them all.
    mutable QFont m_font;
    mutable int m_width = -1;
    mutable Qt::LayoutDirection m_direction = Qt::LeftToRight;
    mutable Qt::Alignment m_alignment;
    mutable int m_height = -1;
    mutable qreal m_deviceRatio = 0; // the screen's, which the glyphs are made for
    mutable QHash<QString, Laid> m_layouts;
    mutable quint64 m_paints = 0;
};

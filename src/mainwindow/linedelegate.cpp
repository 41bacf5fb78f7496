#include "mainwindow/linedelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLine>
#include <QTextOption>

LineDelegate::~LineDelegate() = default;

void LineDelegate::clear() const
{
    m_layouts.clear();
}

const LineDelegate::Laid* LineDelegate::laidOut(const QStyleOptionViewItem& opt,
                                                const QRect& textRect, qreal deviceRatio) const
{
    if (m_font != opt.font || m_width != textRect.width() || m_direction != opt.direction ||
        m_alignment != opt.displayAlignment || m_height != textRect.height() ||
        m_deviceRatio != deviceRatio) {
        m_layouts.clear();
        m_font = opt.font;
        m_width = textRect.width();
        m_direction = opt.direction;
        m_alignment = opt.displayAlignment;
        m_height = textRect.height();
        m_deviceRatio = deviceRatio;
    }
    auto found = m_layouts.find(opt.text);
    if (found != m_layouts.end()) {
        found->used = ++m_paints;
        return &*found;
    }

    // Laid out as the style lays out an item's text that does not wrap:
    // manual wrapping, each line as wide as the text rectangle, placed from
    // the top; the whole is centred in the rectangle by its rounded size.
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    auto layout = std::make_shared<QTextLayout>(opt.text, opt.font);
    layout->setTextOption(textOption);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(textRect.width());
        line.setPosition(QPointF(0, 0));
    }
    const bool oneLine = line.isValid() && !layout->createLine().isValid();
    layout->endLayout();
    // A line wider than the rectangle is elided unless eliding is off;
    // more than one line is placed and elided by rules of their own.
    if (!oneLine || (opt.textElideMode != Qt::ElideNone && line.naturalTextWidth() > m_width))
        return nullptr;
    const QRect placed =
        QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                            layout->boundingRect().size().toSize(), textRect);

    if (m_layouts.size() >= Kept) {
        auto oldest = m_layouts.begin();
        for (auto it = m_layouts.begin(); it != m_layouts.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        m_layouts.erase(oldest);
    }
    Laid& laid = m_layouts[opt.text];
    laid.layout = std::move(layout);
    laid.offset = QPointF(0, placed.top() - textRect.top());
    laid.used = ++m_paints;
    return &laid;
}

void LineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The plain row of a list: text alone, left to right, not wrapped and
    // not being edited. Anything else is the style's to draw.
    const QStyleOptionViewItem::ViewItemFeatures plain = QStyleOptionViewItem::HasDisplay;
    if (opt.features != plain || opt.text.isEmpty() || opt.direction != Qt::LeftToRight ||
        (opt.state & QStyle::State_Editing) || opt.backgroundBrush.style() != Qt::NoBrush ||
        opt.decorationPosition != QStyleOptionViewItem::Left) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // Without a check box or a picture the text rectangle is the whole row,
    // less the focus frame's margin on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const QPaintDevice* device = painter->device();
    const Laid* laid = laidOut(opt, textRect, device ? device->devicePixelRatio() : 1.0);
    if (!laid) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    painter->save();
    painter->setClipRect(opt.rect);
    // The row's back, from an option without the text, which the style
    // would otherwise lay out only to find the rectangle it has already.
    QStyleOptionViewItem back = opt;
    back.text.clear();
    back.features = {};
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &back, painter, widget);

    QPalette::ColorGroup cg =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
        cg = QPalette::Inactive;
    painter->setPen(opt.palette.color(
        cg, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    laid->layout->draw(painter, QPointF(textRect.x(), textRect.y()) + laid->offset);

    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.state |= QStyle::State_Item;
        const QPalette::ColorGroup fg =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = opt.palette.color(
            fg, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

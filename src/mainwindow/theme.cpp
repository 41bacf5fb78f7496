#include "mainwindow/theme.h"

#include "mainwindow/controls.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>

namespace {

// The desktop style marks a focused push button as it marks the default one,
// and an option button without a caption by a thin ring: the keyboard user
// cannot tell where the focus is. A dotted rectangle inside the button, or
// round the bare option button, marks it plainly; nothing else changes.
class FocusMarkStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (!(option->state & State_HasFocus))
            return;
        QRect mark;
        if (element == CE_PushButton) {
            mark = option->rect.adjusted(4, 4, -5, -5);
        } else if (element == CE_RadioButton || element == CE_CheckBox) {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            if (!button || !button->text.isEmpty())
                return; // a caption gets the style's own focus frame
            mark = subElementRect(element == CE_RadioButton ? SE_RadioButtonIndicator
                                                            : SE_CheckBoxIndicator,
                                  option, widget)
                       .adjusted(-2, -2, 1, 1)
                       .intersected(option->rect.adjusted(0, 0, -1, -1));
        } else {
            return;
        }
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::WindowText), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(mark);
        painter->restore();
    }
};

} // namespace

void applyTheme(QApplication& app)
{
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(new FocusMarkStyle(style));
    const QColor grey(0xc0, 0xc0, 0xc0);
    QPalette pal;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Window, grey);
        pal.setColor(group, QPalette::WindowText, Qt::black);
        pal.setColor(group, QPalette::Base, Qt::white);
        pal.setColor(group, QPalette::AlternateBase, QColor(0xe0, 0xe0, 0xe0));
        pal.setColor(group, QPalette::Text, Qt::black);
        pal.setColor(group, QPalette::Button, grey);
        pal.setColor(group, QPalette::ButtonText, Qt::black);
        pal.setColor(group, QPalette::Highlight, QColor(0x00, 0x00, 0x80));
        pal.setColor(group, QPalette::HighlightedText, Qt::white);
        pal.setColor(group, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
        pal.setColor(group, QPalette::ToolTipText, Qt::black);
        pal.setColor(group, QPalette::Light, Qt::white);
        pal.setColor(group, QPalette::Midlight, QColor(0xdf, 0xdf, 0xdf));
        pal.setColor(group, QPalette::Mid, QColor(0xa0, 0xa0, 0xa0));
        pal.setColor(group, QPalette::Dark, QColor(0x80, 0x80, 0x80));
        pal.setColor(group, QPalette::Shadow, Qt::black);
        pal.setColor(group, QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    }
    pal.setColor(QPalette::Disabled, QPalette::Window, grey);
    pal.setColor(QPalette::Disabled, QPalette::Button, grey);
    pal.setColor(QPalette::Disabled, QPalette::Base, grey);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Disabled, QPalette::Light, Qt::white);
    app.setPalette(pal);
    app.setFont(windowFont());
}

#include "theme.h"

#include "controls.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

void applyTheme(QApplication& app)
{
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(style);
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

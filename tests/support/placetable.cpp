#include "placetable.h"

#include "platform/widgets/twips.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

void addPlaceColumns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
}

void addPlaceRow(const char* name, const char* parent, QRect place, const char* caption)
{
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << place
                        << QString::fromLatin1(caption);
}

void verifyPlaceRow(QWidget* window)
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, caption);

    auto* control = window->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(),
             Twips::rect(place.left(), place.top(), place.width(), place.height()));
    QVERIFY(!control->font().bold());
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(button->text(), caption);
    else if (auto* frame = qobject_cast<QGroupBox*>(control))
        QCOMPARE(frame->title(), caption);
}

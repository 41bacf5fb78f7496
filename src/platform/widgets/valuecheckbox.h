#pragma once

#include <QCheckBox>
#include <QtGlobal>

// A check box holding the program's values: 0 clear, 1 ticked, 2 greyed (Qt
// counts Unchecked, PartiallyChecked, Checked). Only the program greys a box.
// It stays tristate, since a box that is not reads a grey one back as
// ticked; so that no click leads back to grey, a click ticks a grey box and
// otherwise toggles.
class ValueCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

    // A value that is none of the three shows clear.
    void setValue(qint16 value)
    {
        setCheckState(value == 2 ? Qt::PartiallyChecked : value == 1 ? Qt::Checked : Qt::Unchecked);
    }

    qint16 value() const
    {
        switch (checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
        }
    }

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Watches a dialog for the moment it hides and notes whether its owner was
// enabled by then: the owner's Activate, which follows at once, must find it
// enabled.
class OwnerEnabledAtHide : public QObject
{
public:
    OwnerEnabledAtHide(QWidget* dialog, QWidget* owner) : m_owner(owner)
    {
        dialog->installEventFilter(this);
    }

    bool hidden() const { return m_hidden; }
    bool ownerWasEnabled() const { return m_enabled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !m_hidden) {
            m_hidden = true;
            m_enabled = m_owner && m_owner->isEnabled();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_owner;
    bool m_hidden = false;
    bool m_enabled = false;
};

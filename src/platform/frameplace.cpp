#include "frameplace.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
constexpr int CheckInterval = 10; // ms
// A window manager frames a window before it first shows it, so its frame
// is known when the window is exposed; without a window manager there is
// no frame to wait for, which these many checks allow for.
constexpr int ChecksForAFrame = 30;
// A busy window manager may take a while to carry out the second move; one
// that refuses it never does, and after this long it has had its say.
constexpr int ChecksForTheMove = 300;
constexpr int MaxChecks = 600;
} // namespace

FramePlacement::FramePlacement(QWidget* window, QPoint frame)
    : QObject(window), m_window(window), m_requested(frame), m_settled(frame)
{
    window->move(frame);
    window->installEventFilter(this);
}

bool FramePlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Show && !m_done) {
        m_checks = 0;
        QTimer::singleShot(CheckInterval, this, &FramePlacement::check);
    }
    return QObject::eventFilter(watched, event);
}

void FramePlacement::check()
{
    QWindow* handle = m_window->windowHandle();
    if (m_done || !handle || !m_window->isVisible())
        return;
    ++m_checks;
    const bool framed = !handle->frameMargins().isNull();
    const bool waitForFrame = !handle->isExposed() || (!framed && m_checks < ChecksForAFrame);
    const QPoint frame = handle->framePosition();
    bool again = false;
    if (m_checks >= MaxChecks || (!waitForFrame && frame == m_requested)) {
        again = false;
    } else if (waitForFrame) {
        again = true;
    } else if (!m_corrected) {
        // Now that the frame is known, a move puts the frame itself there.
        m_corrected = true;
        m_correctedAt = m_checks;
        m_window->move(m_requested);
        again = true;
    } else {
        again = m_checks - m_correctedAt < ChecksForTheMove;
    }
    if (again) {
        QTimer::singleShot(CheckInterval, this, &FramePlacement::check);
        return;
    }
    // A window manager that keeps the window elsewhere has the last word;
    // where it came to rest is remembered, so that a window the user did not
    // move is known as such at the end.
    m_settled = frame;
    m_done = true;
    emit placed();
}

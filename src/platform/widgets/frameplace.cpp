#include "platform/widgets/frameplace.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
constexpr int CheckInterval = 10; // ms
// A window manager frames a window before it first shows it, but a busy one
// may show it unframed for a while first, so the frame is waited for this
// many checks (5 s); without a window manager there is no frame to wait for,
// and the window is where it was put all along.
constexpr int ChecksForAFrame = 500;
// A busy window manager may take a while to carry out the second move, and
// one still busy placing the window may lose it: it is asked again after a
// while, a few times. One that refuses never carries it out, and after the
// last asking it has had its say.
constexpr int ChecksForTheMove = 50;
constexpr int Corrections = 4;
constexpr int MaxChecks = ChecksForAFrame + Corrections * ChecksForTheMove + 100;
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
    } else if (m_corrections == 0 ||
               (m_checks - m_correctedAt >= ChecksForTheMove && m_corrections < Corrections)) {
        // Now that the frame is known, a move puts the frame itself there.
        // The client area goes where the frame's corner comes to the place:
        // the window handle knows the frame, while the widget's idea of it
        // may still be the unframed one, and its move would then place the
        // client area there once more.
        ++m_corrections;
        m_correctedAt = m_checks;
        handle->setPosition(m_requested + (handle->position() - frame));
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

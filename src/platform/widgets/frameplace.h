#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Puts a top-level window's frame, not its client area, at a point of the
// screen. Before the window manager has framed a window its frame size is
// unknown, and a plain move() may then put the client area where the frame
// should be. So the frame's place is checked once the window is framed, and
// a window that came up elsewhere is moved once more, now with its frame.
class FramePlacement : public QObject
{
    Q_OBJECT
public:
    // Places `window` (pixels) and takes care of it from its next showing.
    FramePlacement(QWidget* window, QPoint frame);

    QPoint requested() const { return m_requested; }

    // Where the frame came to rest once it was framed and checked; until
    // then, the requested place.
    QPoint settled() const { return m_settled; }
    bool isSettled() const { return m_done; }

signals:
    void placed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    QWidget* m_window;
    QPoint m_requested;
    QPoint m_settled;
    int m_checks = 0;
    int m_correctedAt = 0;
    int m_corrections = 0;
    bool m_done = false;
};

#include "platform/widgets/idlequit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>

namespace IdleQuit {

namespace {

// Watches every event the application delivers. Once the window has been
// painted, a zero-time timer fires each time the event loop has handled what
// was waiting; when nothing but that timer was delivered between two of its
// ticks, nothing is waiting any more. The timer starts only then: ticking
// before, it would keep every processEvents() of the start busy.
class Watcher : public QObject
{
public:
    explicit Watcher(QWidget* window) : QObject(window), m_window(window)
    {
        m_tick.setInterval(0);
        connect(&m_tick, &QTimer::timeout, this, &Watcher::tick);
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!(watched == &m_tick && event->type() == QEvent::Timer)) {
            ++m_events;
            if (event->type() == QEvent::Paint && m_window && isExposed()) {
                auto* widget = qobject_cast<QWidget*>(watched);
                if (widget && widget->window() == m_window && !m_tick.isActive())
                    m_tick.start();
            }
        }
        return false;
    }

private:
    bool isExposed() const
    {
        const QWindow* handle = m_window->windowHandle();
        return m_window->isVisible() && handle && handle->isExposed();
    }

    void tick()
    {
        const bool quiet = m_events == m_eventsAtTick;
        m_eventsAtTick = m_events;
        // Before the program's event loop runs, ending it would do nothing.
        if (!m_window || !quiet || !isExposed() || QThread::currentThread()->loopLevel() == 0)
            return;
        m_tick.stop();
        QCoreApplication::instance()->removeEventFilter(this);
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::fprintf(stderr, "idle at %lld\n", static_cast<long long>(now.count()));
        std::fflush(stderr);
        QCoreApplication::exit(0);
    }

    QPointer<QWidget> m_window;
    QTimer m_tick;
    quint64 m_events = 0;
    quint64 m_eventsAtTick = ~quint64(0);
};

} // namespace

bool requested()
{
    return qEnvironmentVariable(Variable) == QLatin1String("1");
}

void whenFirstIdle(QWidget* window)
{
    new Watcher(window); // goes with the window
}

} // namespace IdleQuit

// The yardstick for the program: an empty main window of the same size, with
// a menu bar, and nothing else. It ends at its first idle moment under the
// same environment variable as the program.
//
// For the measurements from outside (bench/latency.sh) it also answers input
// as cheaply as Qt can: a click in the window changes one short text, and
// File > Item opens an empty modal dialog of the size given as
// "--dialog WIDTHxHEIGHT" (pixels), which Esc closes. "--title TEXT" names
// the window otherwise than "Bare window".
#include "platform/widgets/idlequit.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

class Client : public QWidget
{
public:
    explicit Client(QWidget* parent) : QWidget(parent), m_label(new QLabel(this))
    {
        m_label->setGeometry(10, 10, 200, 20);
        m_label->setText(QStringLiteral("Bare window"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override
    {
        m_clicks = !m_clicks;
        m_label->setText(m_clicks ? QStringLiteral("Clicked") : QStringLiteral("Bare window"));
    }

private:
    QLabel* m_label;
    bool m_clicks = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QSize dialogSize;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--dialog"));
        i > 0 && i + 1 < args.size()) {
        const QStringList wh = args[i + 1].split(u'x');
        if (wh.size() == 2)
            dialogSize = QSize(wh[0].toInt(), wh[1].toInt());
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    if (const qsizetype i = args.indexOf(QStringLiteral("--title")); i > 0 && i + 1 < args.size())
        window.setWindowTitle(args[i + 1]);
    auto* client = new Client(&window);
    client->setFixedSize(586, 385); // the main window's client area, 8790 x 5775 twips
    window.setCentralWidget(client);
    for (const char* menu : {"&File", "&Edit", "&View", "&Help"}) {
        QAction* item = window.menuBar()
                            ->addMenu(QString::fromLatin1(menu))
                            ->addAction(QStringLiteral("&Item"));
        if (dialogSize.isValid())
            QObject::connect(item, &QAction::triggered, &window, [&window, dialogSize] {
                QDialog dialog;
                dialog.setWindowTitle(QStringLiteral("Bare dialog"));
                dialog.setFixedSize(dialogSize);
                dialog.winId();
                dialog.windowHandle()->setTransientParent(window.windowHandle());
                dialog.exec();
                window.activateWindow();
            });
    }
    if (IdleQuit::requested())
        IdleQuit::whenFirstIdle(&window);
    window.show();
    return app.exec();
}

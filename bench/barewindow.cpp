// The yardstick for the program's start: an empty main window of the same
// size, with a menu bar, and nothing else. It ends at its first idle moment
// under the same environment variable as the program.
#include "idlequit.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    auto* client = new QWidget(&window);
    client->setFixedSize(586, 385); // the main window's client area, 8790 x 5775 twips
    window.setCentralWidget(client);
    for (const char* menu : {"&File", "&Edit", "&View", "&Help"})
        window.menuBar()->addMenu(QString::fromLatin1(menu))->addAction(QStringLiteral("Item"));
    if (IdleQuit::requested())
        IdleQuit::whenFirstIdle(&window);
    window.show();
    return app.exec();
}

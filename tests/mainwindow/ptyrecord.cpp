// A modem for the tests that run the program as a process: opens a
// pseudo-terminal in its default line settings, writes the path of its
// device to PATHFILE and appends every byte that arrives to OUTFILE, until
// it is ended.
//   ptyrecord PATHFILE OUTFILE
#include "ptymodem.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ptyrecord PATHFILE OUTFILE\n");
        return 2;
    }
    PtyModem modem;
    if (!modem.isOpen()) {
        std::fprintf(stderr, "ptyrecord: no pseudo-terminal\n");
        return 1;
    }
    QFile out(QFile::decodeName(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    // The path last, so that a reader who sees it finds the output file.
    QFile path(QFile::decodeName(argv[1]));
    if (!path.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        path.write(modem.path().toLocal8Bit()) < 0 || !path.flush())
        return 1;
    path.close();
    for (;;) {
        const QByteArray bytes = modem.received(1000);
        if (!bytes.isEmpty()) {
            out.write(bytes);
            out.flush();
        }
    }
}

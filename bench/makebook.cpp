// Writes the benchmarks' phone book: makebook PREFIX writes PREFIX + "quintabl.dat".
#include "book.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: makebook PREFIX (the book goes to PREFIX + quintabl.dat)\n");
        return 2;
    }
    if (!BenchBook::write(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "makebook: could not write %squintabl.dat\n", argv[1]);
        return 1;
    }
    return 0;
}

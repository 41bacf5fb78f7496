// Writes the program's window picture as PNG icons in the usual hicolor
// sizes: OUTDIR/NxN/apps/quintabell.png.

#include "mainwindow/pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quintabell-icons OUTDIR\n");
        return 2;
    }
    const QImage picture = Pictures::windowIcon().toImage().convertToFormat(QImage::Format_ARGB32);
    // The picture is drawn pixel by pixel: blow it up without blending, then
    // take each size down from there, so the larger icons stay sharp.
    const QImage big =
        picture.scaled(picture.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon = size == picture.width() ? picture
                                                    : big.scaled(size, size, Qt::IgnoreAspectRatio,
                                                                 Qt::SmoothTransformation);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args.at(1)).arg(size);
        if (!QDir().mkpath(dir) || !icon.save(dir + QStringLiteral("/quintabell.png"), "PNG")) {
            std::fprintf(stderr, "quintabell-icons: %s/quintabell.png could not be written\n",
                         qPrintable(dir));
            return 1;
        }
    }
    return 0;
}

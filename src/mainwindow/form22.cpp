#include "mainwindow/form22.h"

#include "mainwindow/controls.h"
#include "mainwindow/form1.h"
#include "platform/widgets/taskbar.h"
#include "platform/widgets/twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace {

struct PictureRun
{
    quint32 colour; // 0xRRGGBB
    int count;
};

#include "mainwindow/productpicture.inc"

constexpr int pictureRunsLength()
{
    int length = 0;
    for (const PictureRun& run : PictureRuns)
        length += run.count;
    return length;
}
static_assert(pictureRunsLength() == PictureWidth * PictureHeight,
              "the picture's runs cover it exactly");

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int l, int t, int w,
                  int h, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(regularFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(wrap);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, bgr(0x00000000));
    label->setPalette(pal);
    Twips::place(label, l, t, w, h);
    return label;
}

} // namespace

Form22::Form22(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Form22"));
    setWindowTitle(QStringLiteral("About Quintabell"));
    // No border, no title bar; kept above all other windows while open.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    Taskbar::leaveOut(this);
    setModal(false);
    setFont(windowFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, bgr(0x00C0C0C0));
    pal.setColor(QPalette::WindowText, bgr(0x00000000));
    setPalette(pal);
    setFixedSize(Twips::toPixels(DesignedWidth), Twips::toPixels(DesignedHeight));

    Label1 = makeLabel(this, "Label1", QStringLiteral("Ovrena Quintabell Phone Book V1.0"), 135,
                       120, 2850, 195);
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(productPicture());
    Twips::place(Image2, 405, 720, 2985, 2460);

    // The program's notices: authorship, rights, terms and the disclaimer.
    Label3 = makeLabel(this, "Label3", QStringLiteral("Written by the Quintabell developers"), 4005,
                       135, 2865, 255);
    Label4 =
        makeLabel(this, "Label4", QStringLiteral("All rights reserved."), 4005, 360, 1935, 225);
    Label5 = makeLabel(this, "Label5",
                       QStringLiteral("You may copy this program and give it to others free of "
                                      "charge, as long as it stays whole and unchanged. It may "
                                      "not be sold, alone or with other goods."),
                       4005, 720, 2685, 1455, true);
    Label6 = makeLabel(this, "Label6",
                       QStringLiteral("This program comes as it is, without any warranty. Its "
                                      "authors are not liable for any loss or damage that its "
                                      "use may cause, to data or otherwise."),
                       4005, 2145, 2685, 1380, true);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command1->setAutoDefault(false);
    Twips::place(Command1, 5250, 3525, 1290, 465);
    Command1->hide();
    connect(Command1, &QPushButton::clicked, this, &Form22::Command1_Click);

    // Centred on the screen; the window has no frame, so it is the frame.
    move(Twips::toPixels((Twips::screenWidth() - DesignedWidth) / 2),
         Twips::toPixels((Twips::screenHeight() - DesignedHeight) / 2));
}

void Form22::showAbout()
{
    show();
    raise();
    activateWindow();
    Command1->show();
    Command1->setFocus();
}

void Form22::Command1_Click()
{
    close();
}

void Form22::closeEvent(QCloseEvent* event)
{
    // Only the program closes it: start-up, or OK.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    emit closed();
}

void Form22::showEvent(QShowEvent* event)
{
    m_painted = false;
    QDialog::showEvent(event);
}

void Form22::paintEvent(QPaintEvent* event)
{
    m_painted = true;
    QDialog::paintEvent(event);
    // The raised frame: light along the top and left, dark along the right
    // and bottom.
    QPainter p(this);
    const auto line = [&p](quint32 colour, int x1, int y1, int x2, int y2) {
        p.setPen(QPen(bgr(colour), 2));
        p.drawLine(Twips::toPixels(x1), Twips::toPixels(y1), Twips::toPixels(x2),
                   Twips::toPixels(y2));
    };
    line(0x00FFFFFF, 15, 0, 15, 4155);       // Line1
    line(0x00FFFFFF, 15, 15, 6765, 15);      // Line2
    line(0x00808080, 6780, 0, 6780, 4125);   // Line3
    line(0x00808080, -15, 4155, 6780, 4140); // Line4
}

QPixmap Form22::productPicture()
{
    // Drawn once by scripts/make_product_picture.cpp: drawing it here would
    // prepare two fonts that nothing else uses, at every start.
    QImage image(PictureWidth, PictureHeight, QImage::Format_RGB32);
    auto* pixel = reinterpret_cast<QRgb*>(image.bits());
    for (const PictureRun& run : PictureRuns)
        pixel = std::fill_n(pixel, run.count, 0xFF000000u | run.colour);
    return QPixmap::fromImage(std::move(image));
}

std::unique_ptr<Form22> ShowSplash()
{
    auto splash = std::make_unique<Form22>();
    // Put up by the program itself, not the window manager: the splash
    // needs no frame, place, focus or task-bar button from it, and comes
    // up at once instead of after the window manager's turn.
    splash->setWindowFlag(Qt::X11BypassWindowManagerHint);
    splash->show();
    return splash;
}

void LoadWithSplash(Form1& form, std::unique_ptr<Form22> splash)
{
    // Painted once before the loading holds the event loop. The window is
    // exposed a moment after show() (on X11 at once; a Wayland compositor
    // takes its time): wait for that, briefly. Qt paints a window as it is
    // exposed; one that was not, the wait having run out, is painted here.
    const QDeadlineTimer mapped(1000);
    while (!splash->windowHandle()->isExposed() && !mapped.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (!splash->isPainted())
        splash->repaint();
    QCoreApplication::processEvents();

    form.load();
    form.show();
    splash->close();
}

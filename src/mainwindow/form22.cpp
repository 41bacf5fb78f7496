#include "form22.h"

#include "controls.h"
#include "form1.h"
#include "taskbar.h"
#include "twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWindow>

namespace {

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

void Form22::paintEvent(QPaintEvent* event)
{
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
    // A card index book with letter tabs, and the bell of the program's name.
    const QSize size(Twips::toPixels(2985), Twips::toPixels(2460));
    QPixmap pm(size);
    pm.fill(bgr(0x00C0C0C0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF book(10, 14, 116, 136);
    // Shadow, then the cover.
    p.setPen(Qt::NoPen);
    p.setBrush(bgr(0x00000000));
    p.drawRoundedRect(book.translated(6, 6), 6, 6);
    p.setBrush(bgr(0x00C00000));
    p.setPen(QPen(bgr(0x00000000), 1));
    p.drawRoundedRect(book, 6, 6);
    // The letter tabs along the right edge.
    const QColor tabColours[4] = {bgr(0x0000FFFF), bgr(0x0000C000), bgr(0x00FFFF80),
                                  bgr(0x00FFFFFF)};
    QFont tabFont = regularFont();
    tabFont.setPixelSize(9);
    tabFont.setBold(true);
    p.setFont(tabFont);
    for (int i = 0; i < 4; ++i) {
        const QRectF tab(book.right() - 1, book.top() + 10 + i * 30, 16, 24);
        p.setBrush(tabColours[i]);
        p.drawRoundedRect(tab, 3, 3);
        p.drawText(tab, Qt::AlignCenter, QString(QChar(u'A' + i * 7)));
    }
    // The yellow name banner on the cover.
    const QRectF banner(book.left() + 14, book.top() + 18, book.width() - 28, 24);
    p.setBrush(bgr(0x0000FFFF));
    p.drawRoundedRect(banner, 6, 6);
    QFont titleFont = windowFont();
    titleFont.setPixelSize(12);
    p.setFont(titleFont);
    p.drawText(banner, Qt::AlignCenter, QStringLiteral("Phone Book"));
    // Ruled lines for the entries.
    p.setPen(QPen(bgr(0x00FFFF80), 1));
    for (int i = 0; i < 4; ++i) {
        const qreal y = book.top() + 60 + i * 12;
        p.drawLine(QPointF(book.left() + 14, y), QPointF(book.right() - 14, y));
    }

    // The bell, beside the book's tabs.
    const QPointF top(170, 92);
    QPainterPath bell;
    bell.moveTo(top + QPointF(-7, 8));
    bell.cubicTo(top + QPointF(-8, 20), top + QPointF(-14, 40), top + QPointF(-24, 48));
    bell.lineTo(top + QPointF(24, 48));
    bell.cubicTo(top + QPointF(14, 40), top + QPointF(8, 20), top + QPointF(7, 8));
    bell.cubicTo(top + QPointF(5, 0), top + QPointF(-5, 0), top + QPointF(-7, 8));
    p.setPen(QPen(bgr(0x00000000), 1.5));
    p.setBrush(bgr(0x0000C0FF));
    p.drawPath(bell);
    p.setBrush(bgr(0x00000000));
    p.drawEllipse(top + QPointF(0, 53), 5, 5); // the clapper
    p.drawEllipse(top + QPointF(0, -1), 3, 3); // the handle
    return pm;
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
    // takes its time): wait for that, briefly.
    const QDeadlineTimer mapped(1000);
    while (!splash->windowHandle()->isExposed() && !mapped.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    splash->repaint();
    QCoreApplication::processEvents();

    form.load();
    form.show();
    splash->close();
}

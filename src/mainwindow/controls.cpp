#include "mainwindow/controls.h"

#include "platform/widgets/twips.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

QColor bgr(quint32 value)
{
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

static QFont sansFont(bool bold)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont windowFont()
{
    return sansFont(true);
}
QFont regularFont()
{
    return sansFont(false);
}

QFont listFont()
{
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

// --- PictureBox -------------------------------------------------------------

namespace {
constexpr int BorderWidth = 2;
}

PictureBox::PictureBox(QWidget* parent, const QString& name, const QColor& back, bool border)
    : QWidget(parent), m_back(back), m_border(border)
{
    setObjectName(name);
    if (m_border) {
        m_client = new QWidget(this);
        m_client->setObjectName(name + QStringLiteral("_client"));
        m_client->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        m_client->setMouseTracking(true);
    }
}

QRect PictureBox::innerRect() const
{
    return m_border ? rect().adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth)
                    : rect();
}

void PictureBox::resetImage()
{
    // A box with neither a picture nor printed text keeps no image: it
    // paints its back colour. An image of a box the size of the window
    // would hold most of a megabyte for nothing.
    if (m_picture.isNull())
        m_image = QImage();
    else
        makeImage();
}

void PictureBox::makeImage()
{
    m_image = QImage(innerRect().size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_image.fill(m_back);
    if (!m_picture.isNull()) {
        QPainter p(&m_image);
        p.drawPixmap(0, 0, m_picture);
    }
}

void PictureBox::resizeEvent(QResizeEvent*)
{
    if (m_client)
        m_client->setGeometry(
            rect().adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth));
    // The first resize comes when the box is first shown; what was printed
    // on it before then stays.
    if (!m_image.isNull() && m_image.size() != innerRect().size().expandedTo(QSize(1, 1)))
        resetImage();
}

void PictureBox::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    resetImage();
    update();
}

void PictureBox::print(const QString& text, int xTwips, int yTwips, const QColor& colour,
                       const QFont& font)
{
    if (m_image.isNull())
        makeImage();
    QFont f = font;
    // Printing again over the same text in another colour must cover it
    // exactly; antialiased edges would leave a fringe.
    f.setStyleStrategy(QFont::NoAntialias);
    QPainter p(&m_image);
    p.setFont(f);
    p.setPen(colour);
    const QFontMetrics fm(f);
    p.drawText(Twips::toPixels(xTwips), Twips::toPixels(yTwips) + fm.ascent(), text);
    update();
}

namespace {

// A line of one pixel, both of its ends included, as a pen one pixel wide
// draws it. Across or down it is filled as a rectangle one pixel thick: the
// pen sets its pixels one at a time, and the borders and rules of the
// boxes are long.
void drawHairline(QPainter& p, const QPoint& from, const QPoint& to, const QColor& colour)
{
    if (from.x() == to.x() || from.y() == to.y()) {
        p.fillRect(QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                         QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y()))),
                   colour);
        return;
    }
    p.setPen(QPen(colour, 1));
    p.drawLine(from, to);
}

} // namespace

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPoint origin = m_border ? QPoint(BorderWidth, BorderWidth) : QPoint(0, 0);
    if (m_image.isNull())
        p.fillRect(innerRect(), m_back);
    else
        p.drawImage(origin, m_image);
    p.translate(origin);
    for (const Shape& s : m_shapes) {
        if (s.rounded) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(s.fill);
            p.drawRoundedRect(s.rect.adjusted(0, 0, -1, -1), 8, 8);
            continue;
        }
        // A black edge one pixel wide round the filled inside.
        const QRect r = s.rect;
        drawHairline(p, r.topLeft(), r.topRight(), Qt::black);
        drawHairline(p, r.bottomLeft(), r.bottomRight(), Qt::black);
        drawHairline(p, r.topLeft(), r.bottomLeft(), Qt::black);
        drawHairline(p, r.topRight(), r.bottomRight(), Qt::black);
        p.fillRect(r.adjusted(1, 1, -1, -1), s.fill);
    }
    for (const Line& l : m_lines)
        drawHairline(p, l.from, l.to, l.colour);
    p.resetTransform();
    if (m_border) {
        // The sunken edge of a picture box with a border.
        const QRect r = rect();
        const QColor dark(0x80, 0x80, 0x80);
        drawHairline(p, r.topLeft(), r.topRight(), dark);
        drawHairline(p, r.topLeft(), r.bottomLeft(), dark);
        drawHairline(p, {r.left() + 1, r.top() + 1}, {r.right() - 1, r.top() + 1}, Qt::black);
        drawHairline(p, {r.left() + 1, r.top() + 1}, {r.left() + 1, r.bottom() - 1}, Qt::black);
        drawHairline(p, r.bottomLeft(), r.bottomRight(), Qt::white);
        drawHairline(p, r.topRight(), r.bottomRight(), Qt::white);
        const QColor light(0xdf, 0xdf, 0xdf);
        drawHairline(p, {r.left() + 1, r.bottom() - 1}, {r.right() - 1, r.bottom() - 1}, light);
        drawHairline(p, {r.right() - 1, r.top() + 1}, {r.right() - 1, r.bottom() - 1}, light);
    }
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_leftDown = true;
    emit pressed(event->button());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    emit released(event->button());
    // Only the release that ends a single press clicks: a double-click is
    // one click, so a tab double-clicked opens and stays open.
    if (event->button() == Qt::LeftButton && m_leftDown) {
        m_leftDown = false;
        if (rect().contains(event->position().toPoint()))
            emit clicked();
    }
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_leftDown = false;
    emit pressed(event->button());
}

void PictureBox::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// --- ImageBox ---------------------------------------------------------------

ImageBox::ImageBox(QWidget* parent, const QString& name) : QWidget(parent)
{
    setObjectName(name);
}

void ImageBox::setPicture(const QPixmap& picture, Paint when)
{
    if (picture.cacheKey() == m_picture.cacheKey())
        return;
    m_picture = picture;
    update();
    if (when == Paint::Now)
        repaint();
}

void ImageBox::setActionEnabled(bool enabled)
{
    if (enabled == m_actionEnabled)
        return;
    m_actionEnabled = enabled;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void ImageBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

void ImageBox::mousePressEvent(QMouseEvent* event)
{
    m_clickPending = event->button() == Qt::LeftButton;
    emit pressed(event->button());
}

void ImageBox::mouseReleaseEvent(QMouseEvent* event)
{
    emit released(event->button());
    // Only the release that ends a press clicks; the release after a
    // double-click does not, so a double-click runs a command once.
    if (event->button() == Qt::LeftButton && m_clickPending) {
        m_clickPending = false;
        if (rect().contains(event->position().toPoint()))
            emit clicked();
    }
}

void ImageBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_clickPending = false;
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    else
        emit pressed(event->button());
}

// --- CardLabel --------------------------------------------------------------

CardLabel::CardLabel(QWidget* parent, const QString& name, const QFont& font, const QColor& back,
                     bool border, Qt::Alignment align)
    : QLabel(parent), m_border(border)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setFont(font);
    setAlignment(align);
    setWordWrap(false);
    if (back.isValid()) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, back);
        setPalette(pal);
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
    }
    if (m_border)
        setContentsMargins(2, 1, 1, 1);
}

void CardLabel::setBracketsApart(bool apart)
{
    m_bracketsApart = apart;
    update();
}

int CardLabel::bracketGap() const
{
    // Two thirds of a space: two pixels at the window's size, enough for a
    // column of background between the brackets.
    return std::max(2, fontMetrics().horizontalAdvance(u' ') * 2 / 3);
}

int CardLabel::bracketPairsApart() const
{
    // A text of several lines is left to QLabel, which lays out its lines.
    const QString text = this->text();
    if (!m_bracketsApart || text.contains(u'\n'))
        return 0;
    return int(text.count(u"()"));
}

QSize CardLabel::sizeHint() const
{
    return QLabel::sizeHint() + QSize(bracketGap() * bracketPairsApart(), 0);
}

void CardLabel::paintBracketsApart(QPainter& painter)
{
    // Drawn as QLabel draws plain text, piece by piece: the text is cut
    // between the brackets of each "()", and the pieces are set the gap
    // apart.
    const QString text = this->text();
    QStringList pieces;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(u"()"); at >= 0; at = text.indexOf(u"()", at + 1)) {
        pieces << text.mid(from, at + 1 - from);
        from = at + 1;
    }
    pieces << text.mid(from);

    const QFontMetrics fm = fontMetrics();
    const int gap = bracketGap();
    int width = gap * int(pieces.size() - 1);
    for (const QString& piece : pieces)
        width += fm.horizontalAdvance(piece);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int x = area.left();
    if (align & Qt::AlignRight)
        x = area.right() + 1 - width;
    else if (align & Qt::AlignHCenter)
        x = area.left() + (area.width() - width) / 2;
    const int vertical = int(align & Qt::AlignVertical_Mask);
    for (const QString& piece : pieces) {
        const int advance = fm.horizontalAdvance(piece);
        style()->drawItemText(&painter, QRect(x, area.top(), advance, area.height()),
                              vertical | Qt::AlignLeft, palette(), isEnabled(), piece,
                              foregroundRole());
        x += advance + gap;
    }
}


void CardLabel::setText(const QString& text)
{
    if (text == QLabel::text())
        return;
    const QString before = spokenText();
    QLabel::setText(text);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, before, spokenText());
        QAccessible::updateAccessibility(&event);
    }
}

QString CardLabel::spokenText() const
{
    const QString shown = text();
    if (!m_unspokenSuffix.isEmpty() && shown.endsWith(m_unspokenSuffix))
        return shown.chopped(m_unspokenSuffix.size());
    return shown;
}

void CardLabel::paintEvent(QPaintEvent* event)
{
    if (bracketPairsApart() > 0) {
        QPainter p(this);
        paintBracketsApart(p);
    } else {
        QLabel::paintEvent(event);
    }
    if (m_border) {
        QPainter p(this);
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

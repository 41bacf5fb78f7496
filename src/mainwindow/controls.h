#pragma once

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <vector>

// Colours are designed as BGR values (&H00BBGGRR&).
QColor bgr(quint32 value);

// The window's fonts: the bold and the regular sans at 8.25 pt, the list's
// fixed-pitch font at 9.75 pt, all sized in pixels so they keep to the
// layout, which is in pixels too.
QFont windowFont();
QFont regularFont();
QFont listFont();

// A picture box: a back colour, an optional picture, filled shapes and lines
// drawn beneath its children, and text printed on it that stays until the
// box gets a new picture.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    struct Shape
    {
        QString name;
        QRect rect;
        QColor fill;
        bool rounded = false;
    };
    struct Line
    {
        QString name;
        QPoint from;
        QPoint to;
        QColor colour;
    };

    explicit PictureBox(QWidget* parent, const QString& name, const QColor& back,
                        bool border = false);

    // The area inside the border, where children go.
    QWidget* client() { return m_client ? m_client : this; }

    // Giving the box a picture wipes what was printed on it.
    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return m_picture; }

    // Prints `text` with its top-left corner at x, y (twips) in `colour`,
    // over what is there, with a transparent background.
    void print(const QString& text, int xTwips, int yTwips, const QColor& colour,
               const QFont& font);

    void addShape(const Shape& shape) { m_shapes.push_back(shape); }
    void addLine(const Line& line) { m_lines.push_back(line); }
    const std::vector<Shape>& shapes() const { return m_shapes; }
    const std::vector<Line>& lines() const { return m_lines; }

    // The colour text is printed in unless told otherwise.
    QColor foreColor = Qt::black;

    // What is drawn on the box (picture and printed text), for tests; null
    // while it has neither.
    const QImage& image() const { return m_image; }

    // What the box is to a screen reader: a pane holding its children, the
    // toolbar strip, one page tab of a row, or a drawing that says nothing
    // (left out of the accessible tree).
    enum class Access { Pane, ToolBar, PageTab, Decoration };
    void setAccess(Access access) { m_access = access; }
    Access access() const { return m_access; }
    // A page tab: whether it is the open one.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // Children that a screen reader meets as one object, in the place of the
    // first of them: the row of tabs, and the panels painted on the card,
    // which are no widgets of their own. `rect` is in the box's coordinates.
    struct Group
    {
        QAccessible::Role role;
        QString name;
        QString description;
        QRect rect;
        std::vector<QWidget*> members;
    };
    void addGroup(Group group) { m_groups.push_back(std::move(group)); }
    const std::vector<Group>& groups() const { return m_groups; }

    // What a click does, for a screen reader's press.
    void click() { emit clicked(); }

signals:
    void pressed(Qt::MouseButton button);
    void released(Qt::MouseButton button);
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRect innerRect() const;
    // What was printed goes; the picture, if any, is drawn afresh.
    void resetImage();
    void makeImage();

    QColor m_back;
    bool m_border;
    QWidget* m_client = nullptr;
    QPixmap m_picture;
    QImage m_image;
    std::vector<Shape> m_shapes;
    std::vector<Line> m_lines;
    bool m_leftDown = false;
    Access m_access = Access::Pane;
    bool m_selected = false;
    std::vector<Group> m_groups;
};

// An image control: shows a picture; reports press, release, click (left
// button, first release only) and double-click.
class ImageBox : public QWidget
{
    Q_OBJECT
public:
    ImageBox(QWidget* parent, const QString& name);
    // Shows `picture`: repainted at once, or with the window's next paint.
    // The picture already shown is not painted again.
    enum class Paint { Now, Later };
    void setPicture(const QPixmap& picture, Paint when = Paint::Now);
    QPixmap picture() const { return m_picture; }

    // To a screen reader an image is a picture that says nothing, left out
    // of the accessible tree, or a push button named by its accessible name.
    enum class Access { Decoration, Button };
    void setAccess(Access access) { m_access = access; }
    Access access() const { return m_access; }
    // A button whose command cannot run now (its greyed look) is told as
    // disabled; it still takes the mouse, which shows its tip.
    void setActionEnabled(bool enabled);
    bool isActionEnabled() const { return m_actionEnabled; }
    // What a click does, for a screen reader's press.
    void click() { emit clicked(); }

signals:
    void pressed(Qt::MouseButton button);
    void released(Qt::MouseButton button);
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    bool m_clickPending = false;
    Access m_access = Access::Decoration;
    bool m_actionEnabled = true;
};

// A label for the card and the toolbar: plain text only (entry data such as
// "<b>x" must show as typed), an optional single border and back colour.
class CardLabel : public QLabel
{
    Q_OBJECT
public:
    CardLabel(QWidget* parent, const QString& name, const QFont& font,
              const QColor& back = QColor(), bool border = false,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);

    // Draws each "()" with a little room between the brackets: in the bold
    // sans they touch and read as "0". The text itself stays as it is.
    void setBracketsApart(bool apart);

    // The room drawn between the brackets of "()", in pixels.
    int bracketGap() const;

    // With the room between brackets, so that a label sized to its text
    // shows all of it.
    QSize sizeHint() const override;

    // As QLabel's, and a screen reader is told of the new text.
    void setText(const QString& text);
    void clear() { setText(QString()); }

    // The text a screen reader reads: the label's text less this ending
    // (the comma after the last name is the card's punctuation, not the name).
    void setUnspokenSuffix(const QString& suffix) { m_unspokenSuffix = suffix; }
    QString spokenText() const;

    // A status label is a status bar to a screen reader.
    void setStatusRole(bool status) { m_status = status; }
    bool hasStatusRole() const { return m_status; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // How many "()" are drawn apart in the text shown.
    int bracketPairsApart() const;
    void paintBracketsApart(QPainter& painter);

    bool m_border;
    bool m_bracketsApart = false;
    QString m_unspokenSuffix;
    bool m_status = false;
};

#pragma once

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>

class QKeyEvent;

// True for a key that Qt would type although the user meant a shortcut: Alt
// with a letter (or any other printable key) that no shortcut took. Ctrl+Alt
// is AltGr on some keyboards and still types.
bool IsAltWithText(const QKeyEvent& event);

// A one-line text box that behaves as a native edit control: its typing
// limit cuts what the user types, pastes or drops to the room left, but never
// a text the program puts there (setText keeps every character, however
// long); what the user pastes keeps only its first line; Alt with a letter
// types nothing.
class TextBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

    // At most this many characters can be typed in; 0, the default, is no
    // limit. Not QLineEdit::setMaxLength, which would cut the program's texts.
    void setTypingLimit(int limit) { m_limit = limit; }
    int typingLimit() const { return m_limit; }

    // What the user enters from outside (a paste, a drop): cut to its first
    // line and to the room left, then inserted in place of the selection as
    // if typed. Returns false when something had to be cut off.
    bool insertAsTyped(const QString& text);

    // Pastes from the clipboard or the selection as the user would.
    void pasteFrom(QClipboard::Mode mode);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The part of `text` that fits: its first line, cut to the room left
    // after replacing `replaced` characters. *limited tells whether the
    // limit cut something.
    QString fitting(const QString& text, int replaced, bool* limited = nullptr) const;

    int m_limit = 0;
};

// A multi-line text box (the comments) in which Alt with a letter types
// nothing.
class MultiLineTextBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

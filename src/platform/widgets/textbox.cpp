#include "platform/widgets/textbox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <limits>

namespace {

// A key Qt's edit boxes would insert as text.
bool typesText(const QKeyEvent& event)
{
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // A character beyond 16 bits comes as a surrogate pair, whose halves
    // alone are no printable characters.
    const char32_t c =
        text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(0), text.at(1))
            : text.at(0).unicode();
    return QChar::isPrint(c) || QChar::category(c) == QChar::Other_Format;
}

} // namespace

bool IsAltWithText(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (!(mods & Qt::AltModifier) || (mods & Qt::ControlModifier))
        return false;
    const QString text = event.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

TextBox::TextBox(QWidget* parent) : QLineEdit(parent)
{
    // The limit is the typing limit alone: the program's own texts are kept
    // whole, however long.
    QLineEdit::setMaxLength(std::numeric_limits<int>::max());
}

QString TextBox::fitting(const QString& text, int replaced, bool* limited) const
{
    if (limited)
        *limited = false;
    QString fit = text;
    // A one-line box takes the first line only, as a native one does.
    for (qsizetype i = 0; i < fit.size(); ++i) {
        if (fit.at(i) == u'\r' || fit.at(i) == u'\n') {
            fit.truncate(i);
            break;
        }
    }
    if (m_limit > 0) {
        const qsizetype room = std::max<qsizetype>(0, m_limit - (this->text().size() - replaced));
        if (fit.size() > room) {
            if (limited)
                *limited = true;
            fit.truncate(room);
            if (!fit.isEmpty() && fit.back().isHighSurrogate())
                fit.chop(1);
        }
    }
    return fit;
}

bool TextBox::insertAsTyped(const QString& text)
{
    if (isReadOnly())
        return false;
    bool limited = false;
    const QString fit = fitting(text, int(selectedText().size()), &limited);
    // A text whose first line is empty still takes the selection's place.
    if (!fit.isEmpty() || (!limited && !text.isEmpty()))
        insert(fit);
    if (limited)
        QApplication::beep(); // as a native box tells that it is full
    return fit == text;
}

void TextBox::pasteFrom(QClipboard::Mode mode)
{
    insertAsTyped(QGuiApplication::clipboard()->text(mode));
}

void TextBox::keyPressEvent(QKeyEvent* event)
{
    if (IsAltWithText(*event)) {
        event->ignore(); // no shortcut took it: it types nothing
        return;
    }
    if (!isReadOnly()) {
        if (event->matches(QKeySequence::Paste)) {
            pasteFrom(QClipboard::Clipboard);
            event->accept();
            return;
        }
        if (typesText(*event) &&
            fitting(event->text(), int(selectedText().size())) != event->text()) {
            insertAsTyped(event->text());
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TextBox::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    if (!isReadOnly() && !commit.isEmpty()) {
        const QString fit =
            fitting(commit, int(selectedText().size()) + event->replacementLength());
        if (fit != commit) {
            QInputMethodEvent cut(event->preeditString(), event->attributes());
            cut.setCommitString(fit, event->replacementStart(), event->replacementLength());
            QLineEdit::inputMethodEvent(&cut);
            event->setAccepted(cut.isAccepted());
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
}

void TextBox::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the selection on X11.
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteFrom(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TextBox::dropEvent(QDropEvent* event)
{
    // A drop goes in at the place it is dropped, replacing nothing.
    const QMimeData* data = event->mimeData();
    if (!isReadOnly() && data && data->hasText() && event->source() != this) {
        const QString text = data->text();
        const QString fit = fitting(text, 0);
        if (fit != text) {
            QMimeData cut;
            cut.setText(fit);
            QDropEvent copy(event->position(), event->possibleActions(), &cut, event->buttons(),
                            event->modifiers());
            copy.setDropAction(event->dropAction());
            QLineEdit::dropEvent(&copy);
            event->setDropAction(copy.dropAction());
            event->setAccepted(copy.isAccepted());
            return;
        }
    }
    QLineEdit::dropEvent(event);
}

void TextBox::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    // The menu's Paste must paste as Ctrl+V does here. It is the action
    // that Qt connects to paste() (by name; its caption is translated).
    for (QAction* action : menu->actions()) {
        if (disconnect(action, &QAction::triggered, this, &QLineEdit::paste) ||
            disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))) {
            action->setObjectName(QStringLiteral("edit-paste"));
            connect(action, &QAction::triggered, this,
                    [this] { pasteFrom(QClipboard::Clipboard); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MultiLineTextBox::keyPressEvent(QKeyEvent* event)
{
    if (IsAltWithText(*event)) {
        event->ignore(); // no shortcut took it: it types nothing
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

#include "platform/widgets/messagebox.h"

#include "platform/widgets/activation.h"
#include "platform/widgets/windowbuttons.h"

#include <QInputDialog>
#include <QMessageBox>

namespace MessageBox {

namespace {
Answerer g_answerer;
InputAnswerer g_inputAnswerer;

const QString& programTitle()
{
    static const QString title = QStringLiteral("Quintabell");
    return title;
}

Answer showReal(QWidget* parent, const Question& q)
{
    QMessageBox box(parent);
    box.setWindowTitle(q.title);
    box.setText(q.text);
    box.setTextFormat(Qt::PlainText);
    switch (q.icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (q.buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // A box with one answer may be closed from its title bar, which gives
    // that answer; a Yes/No question must be answered with a button.
    WindowButtons::set(&box, q.buttons == Buttons::YesNo ? WindowButtons::None
                                                         : WindowButtons::Close);
    const int result = box.exec();
    Activation::giveBack(parent);
    switch (result) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Ok:
        return Answer::Ok;
    default:
        return q.buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
}
} // namespace

Answer ask(QWidget* parent, const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    const Question q{text, title.isEmpty() ? programTitle() : title, buttons, icon};
    if (g_answerer)
        return g_answerer(q);
    return showReal(parent, q);
}

QString input(QWidget* parent, const QString& prompt, const QString& title, const QString& preset)
{
    const QString t = title.isEmpty() ? programTitle() : title;
    if (g_inputAnswerer)
        return g_inputAnswerer(prompt, t, preset);
    QInputDialog box(parent);
    box.setWindowTitle(t);
    box.setLabelText(prompt);
    box.setTextValue(preset);
    WindowButtons::set(&box, WindowButtons::Close); // a close is a Cancel
    const bool ok = box.exec() == QDialog::Accepted;
    Activation::giveBack(parent);
    const QString text = box.textValue();
    return ok ? (text.isNull() ? QStringLiteral("") : text) : QString();
}

void setAnswerer(Answerer answerer)
{
    g_answerer = std::move(answerer);
}
void setInputAnswerer(InputAnswerer answerer)
{
    g_inputAnswerer = std::move(answerer);
}

} // namespace MessageBox

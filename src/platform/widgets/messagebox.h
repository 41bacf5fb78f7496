#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message box and input box of the program is asked through here, so
// tests can script the answers and check each question.
namespace MessageBox {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Question, Information, Warning, Critical };
enum class Answer { Ok, Yes, No, Cancel };

struct Question
{
    QString text;
    QString title;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
};

// Shows a message box over `parent` (nullptr: no owner) and returns the
// button chosen. A title left empty becomes "Quintabell".
Answer ask(QWidget* parent, const QString& text, Buttons buttons = Buttons::Ok,
           Icon icon = Icon::None, const QString& title = QString());

// An input box: returns the text typed, or a null string when cancelled.
QString input(QWidget* parent, const QString& prompt, const QString& title,
              const QString& preset = QString());

// Tests install their own answerers; passing empty functions restores the
// real boxes.
using Answerer = std::function<Answer(const Question&)>;
using InputAnswerer =
    std::function<QString(const QString& prompt, const QString& title, const QString& preset)>;
void setAnswerer(Answerer answerer);
void setInputAnswerer(InputAnswerer answerer);

} // namespace MessageBox

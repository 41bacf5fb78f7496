#pragma once

#include "platform/widgets/messagebox.h"

#include <QList>
#include <QMap>
#include <QString>

// Stands in for the message boxes and input boxes while it lives: each
// question asked must be the next one expected (text, title, buttons, icon;
// for an input box its prompt, title and preset text), and gets its answer.
// Questions left unasked, or asked out of turn, fail the test.
class ScriptedBoxes
{
public:
    struct Expected
    {
        QString text;
        QString title;
        MessageBox::Buttons buttons;
        MessageBox::Icon icon;
        MessageBox::Answer answer;
    };

    ScriptedBoxes();
    ~ScriptedBoxes();

    // A Yes/No question with the question icon.
    ScriptedBoxes& question(const QString& text, const QString& title, MessageBox::Answer answer);
    // A message with an OK button: only its text is checked to contain `part`.
    ScriptedBoxes& message(const QString& part);
    ScriptedBoxes& expect(const Expected& e);
    // An input box with this prompt, title and preset text, answered with
    // `typed` (a null string: Cancel).
    ScriptedBoxes& input(const QString& prompt, const QString& title, const QString& preset,
                         const QString& typed);

    // Every question asked so far, in order, as "title: text".
    QStringList asked() const { return m_asked; }
    bool allAsked() const { return m_next == m_expected.size(); }
    // Call at the end of a test: fails when a question was not asked.
    void verifyAllAsked() const;

private:
    MessageBox::Answer answer(const MessageBox::Question& q);
    QString inputAnswer(const QString& prompt, const QString& title, const QString& preset);

    // An expected input box: its prompt is the Expected's text; `typed` is
    // what the user leaves in it on OK, a null string for Cancel.
    struct Input
    {
        bool isInput = false;
        QString preset;
        QString typed;
    };

    QList<Expected> m_expected;
    QList<bool> m_partial;
    QList<Input> m_inputs;
    int m_next = 0;
    QStringList m_asked;
    bool m_failed = false;
};

// Answers every box without a script, for runs whose outcome decides which
// boxes come: a question gets the answer given for its text (No when there
// is none), a message OK. Each box is noted in order.
class RecordedBoxes
{
public:
    explicit RecordedBoxes(const QMap<QString, MessageBox::Answer>& answers = {});
    ~RecordedBoxes();
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;

    const QList<MessageBox::Question>& asked() const { return m_asked; }
    // The texts of the boxes with only an OK button, in order.
    QStringList messages() const;
    // Every box as "title: text", for failure reports.
    QString describe() const;

private:
    QMap<QString, MessageBox::Answer> m_answers;
    QList<MessageBox::Question> m_asked;
};

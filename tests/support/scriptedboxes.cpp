#include "scriptedboxes.h"

#include <QTest>

ScriptedBoxes::ScriptedBoxes()
{
    MessageBox::setAnswerer([this](const MessageBox::Question& q) { return answer(q); });
}

ScriptedBoxes::~ScriptedBoxes()
{
    MessageBox::setAnswerer({});
}

ScriptedBoxes& ScriptedBoxes::question(const QString& text, const QString& title,
                                       MessageBox::Answer answer)
{
    return expect({text, title, MessageBox::Buttons::YesNo, MessageBox::Icon::Question, answer});
}

ScriptedBoxes& ScriptedBoxes::message(const QString& part)
{
    m_expected.append(
        {part, QString(), MessageBox::Buttons::Ok, MessageBox::Icon::None, MessageBox::Answer::Ok});
    m_partial.append(true);
    return *this;
}

ScriptedBoxes& ScriptedBoxes::expect(const Expected& e)
{
    m_expected.append(e);
    m_partial.append(false);
    return *this;
}

MessageBox::Answer ScriptedBoxes::answer(const MessageBox::Question& q)
{
    m_asked << q.title + QStringLiteral(": ") + q.text;
    if (m_next >= m_expected.size()) {
        m_failed = true;
        qWarning("unexpected message box: %s: %s", qPrintable(q.title), qPrintable(q.text));
        return q.buttons == MessageBox::Buttons::YesNo ? MessageBox::Answer::No
                                                       : MessageBox::Answer::Ok;
    }
    const Expected& e = m_expected[m_next];
    const bool partial = m_partial[m_next];
    ++m_next;
    const bool matches = partial ? (q.text.contains(e.text) && q.buttons == MessageBox::Buttons::Ok)
                                 : (q.text == e.text && q.title == e.title &&
                                    q.buttons == e.buttons && q.icon == e.icon);
    if (!matches) {
        m_failed = true;
        qWarning("message box out of turn: got \"%s: %s\", expected \"%s: %s\"",
                 qPrintable(q.title), qPrintable(q.text), qPrintable(e.title), qPrintable(e.text));
    }
    return e.answer;
}

void ScriptedBoxes::verifyAllAsked() const
{
    QVERIFY2(!m_failed, qPrintable(m_asked.join(u'\n')));
    QVERIFY2(allAsked(), qPrintable(QStringLiteral("%1 of %2 questions asked: %3")
                                        .arg(m_next)
                                        .arg(m_expected.size())
                                        .arg(m_asked.join(QStringLiteral(" | ")))));
}

RecordedBoxes::RecordedBoxes(const QMap<QString, MessageBox::Answer>& answers) : m_answers(answers)
{
    MessageBox::setAnswerer([this](const MessageBox::Question& q) {
        m_asked.append(q);
        if (q.buttons == MessageBox::Buttons::Ok)
            return MessageBox::Answer::Ok;
        return m_answers.value(q.text, MessageBox::Answer::No);
    });
}

RecordedBoxes::~RecordedBoxes()
{
    MessageBox::setAnswerer({});
}

QStringList RecordedBoxes::messages() const
{
    QStringList texts;
    for (const MessageBox::Question& q : m_asked)
        if (q.buttons == MessageBox::Buttons::Ok)
            texts << q.text;
    return texts;
}

QString RecordedBoxes::describe() const
{
    QStringList lines;
    for (const MessageBox::Question& q : m_asked)
        lines << q.title + QStringLiteral(": ") + q.text;
    return lines.join(u'\n');
}

#include "scriptedboxes.h"

#include <QTest>

ScriptedBoxes::ScriptedBoxes()
{
    MessageBox::setAnswerer([this](const MessageBox::Question& q) { return answer(q); });
    MessageBox::setInputAnswerer(
        [this](const QString& prompt, const QString& title, const QString& preset) {
            return inputAnswer(prompt, title, preset);
        });
}

ScriptedBoxes::~ScriptedBoxes()
{
    MessageBox::setAnswerer({});
    MessageBox::setInputAnswerer({});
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
    m_inputs.append(Input());
    return *this;
}

ScriptedBoxes& ScriptedBoxes::expect(const Expected& e)
{
    m_expected.append(e);
    m_partial.append(false);
    m_inputs.append(Input());
    return *this;
}

ScriptedBoxes& ScriptedBoxes::input(const QString& prompt, const QString& title,
                                    const QString& preset, const QString& typed)
{
    expect(
        {prompt, title, MessageBox::Buttons::Ok, MessageBox::Icon::None, MessageBox::Answer::Ok});
    m_inputs.last() = Input{true, preset, typed};
    return *this;
}

QString ScriptedBoxes::inputAnswer(const QString& prompt, const QString& title,
                                   const QString& preset)
{
    m_asked << title + QStringLiteral(": ") + prompt + QStringLiteral(" [") + preset +
                   QStringLiteral("]");
    if (m_next >= m_expected.size() || !m_inputs[m_next].isInput) {
        m_failed = true;
        qWarning("unexpected input box: %s: %s [%s]", qPrintable(title), qPrintable(prompt),
                 qPrintable(preset));
        return QString();
    }
    const Expected& e = m_expected[m_next];
    const Input& in = m_inputs[m_next];
    ++m_next;
    if (e.text != prompt || e.title != title || in.preset != preset) {
        m_failed = true;
        qWarning("input box out of turn: got \"%s: %s [%s]\", expected \"%s: %s [%s]\"",
                 qPrintable(title), qPrintable(prompt), qPrintable(preset), qPrintable(e.title),
                 qPrintable(e.text), qPrintable(in.preset));
    }
    return in.typed;
}

MessageBox::Answer ScriptedBoxes::answer(const MessageBox::Question& q)
{
    m_asked << q.title + QStringLiteral(": ") + q.text;
    if (m_next < m_expected.size() && m_inputs[m_next].isInput) {
        m_failed = true;
        qWarning("message box asked where an input box was expected: %s: %s", qPrintable(q.title),
                 qPrintable(q.text));
        ++m_next;
        return MessageBox::Answer::Ok;
    }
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

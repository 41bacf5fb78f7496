#pragma once

#include "bookmodel.h"

#include <QByteArray>
#include <QString>

#include <random>

// Random choices that come out the same for a seed on every machine: the
// generator's output is fixed by the standard, and no distribution of the
// library is used.
class Dice
{
public:
    explicit Dice(quint64 seed) : m_gen(seed) {}
    int below(int n) { return n <= 1 ? 0 : int(m_gen() % quint64(n)); }
    int between(int lowest, int highest) { return lowest + below(highest - lowest + 1); }
    bool percent(int p) { return below(100) < p; }
    template <typename T, size_t N> const T& pick(const T (&items)[N])
    {
        return items[below(int(N))];
    }

private:
    std::mt19937_64 m_gen;
};

// Texts a user types or pastes, and texts of a phone book written elsewhere.
class TextMaker
{
public:
    explicit TextMaker(Dice& dice) : m_dice(dice) {}

    enum class Kind { Name, Initial, Address, State, Zip, Area, Number, EMail };

    // A character the code page holds and a keyboard types (no control
    // characters): letters, digits, punctuation, and all of 80 to FF.
    QString storableChar();
    // A character the code page lacks (some outside the 16-bit range).
    QString refusedChar();
    QString letter();

    // For a box that takes `limit` characters: usually shorter, sometimes
    // exactly as long or longer (the box cuts it), now and then with a
    // character the phone book cannot store.
    QString boxText(Kind kind, int limit, bool mayRefuse = true);
    // Comments: empty, one or several lines (broken by CR LF, CR or LF), long,
    // exactly at the 32767-byte limit, one byte over it, or refused.
    QString comments(bool mayRefuse = true);
    // A text to look for, often a piece of an entry's field in other letter case.
    QString search(const BookModel& book);

    // A field of a record written by another program: any bytes, texts
    // longer than the boxes, line breaks in one-line fields; telephones in
    // the editor's form "(" area ")" number with any bytes inside.
    QByteArray foreignField(int field);

private:
    QString kindChar(Kind kind, bool first);
    // Puts a refused character at a random place. (Each draw of the dice is
    // a statement of its own: the order in which a call's arguments are
    // worked out differs between compilers, and a seed must give the same
    // run with each.)
    void insertRefused(QString& text);
    QByteArray anyBytes(int length);

    Dice& m_dice;
};

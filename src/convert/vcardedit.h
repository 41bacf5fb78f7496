#pragma once

#include "convert/vcard.h"
#include "storage/entrystore.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Changing a vCard file in place: the lines of the properties that change
// are written anew, every other byte of the file is kept as it was (the
// order of the lines, their folds and line ends, the properties the phone
// book has no field for).
class EditableCard
{
public:
    // `bytes` is a file of exactly one card; otherwise the card is not valid.
    explicit EditableCard(const QByteArray& bytes);
    bool isValid() const { return m_valid; }
    const VCard& card() const { return m_card; }

    // The name and parameters of property `k` as written (its group too),
    // unfolded, without the value.
    QByteArray head(int k) const;
    // Writes property `k` anew as the content line `line` (unfolded), or
    // leaves it out.
    void replace(int k, const QString& line);
    void remove(int k);
    // A new content line behind property `k`, or before END:VCARD for -1.
    // Lines inserted at one place keep the order they were given in.
    void insertAfter(int k, const QString& line);

    QByteArray bytes() const;

private:
    QByteArray encodedLine(const QString& line) const;

    bool m_valid = false;
    VCard m_card;
    QByteArray m_eol;
    QByteArray m_prefix;                   // up to the first property
    QList<QByteArray> m_units;             // each property's lines, as written
    QList<QList<QByteArray>> m_insertions; // behind each property
    QList<QByteArray> m_atEnd;
    QByteArray m_suffix; // END:VCARD and what follows
};

// The value of a content line for `version`: in 2.1, text that is not plain
// ASCII or holds a line break is quoted-printable in UTF-8, and `params`
// gets the parameters that say so.
QString EncodedValueFor(const QByteArray& version, const QString& value, QString* params);

// Escapes a text (or one component of N or ADR) as `version` wants it.
QString EscapedFor(const QByteArray& version, const QString& text);

// What `entry` becomes when it is written as a card and read again: the
// phone book's field as a card can hold it (a middle initial "Jo" is read as
// "J"). Equal to `entry` for every field a card holds exactly.
EntryRecord AsReadFromCard(const EntryRecord& entry);

// Whether `read`, as a card gave it, stands for `entry`: each field equal,
// or equal to what the field becomes through a card.
bool CardHolds(const EntryRecord& read, const EntryRecord& entry);

// Writes `now` into the card `bytes`, changing only the properties (or the
// components of N and ADR) whose fields differ between `now` and what the
// card reads as: the same TEL property that gave Tel1, with its parameters;
// everything else is kept. A new field goes into a new property. False, and
// why, when the card cannot be changed so that it reads back as `now`.
bool WriteEntryIntoCard(const QByteArray& bytes, const EntryRecord& now, QByteArray* out,
                        QString* why);

// A new card for `entry`, with `uid`.
QByteArray NewCardOf(const EntryRecord& entry, const QString& uid);

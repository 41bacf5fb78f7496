#pragma once

#include "convert/mapping.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// A contacts file as the import reads it: its encoding, whether it is vCard
// or CSV, its contacts.

struct ContactsFile
{
    QList<Contact> contacts;
    QList<int> strayLines; // vCard: lines outside every card that are not blank
    bool csv = false;
    QString encoding;   // when it is not UTF-8: "UTF-16", "code page 1252"
    QString whyRefused; // empty when the file could be read
};

// Reads `data`: UTF-16 with a byte order mark (either order) is decoded
// first; a CSV file that is not UTF-8 is read whole as code page 1252 (a
// vCard value that is not UTF-8 is, on its own). False with `whyRefused` set
// when it is neither a vCard file nor a CSV file of contacts.
bool ReadContactsFile(const QByteArray& data, ContactsFile* file);
// The same, each contact handed to `take` as soon as it is read instead of
// kept in `file->contacts`: a large file's contacts are never all held.
bool ReadContactsFile(const QByteArray& data, ContactsFile* file,
                      const std::function<void(Contact&)>& take);
// The same, a large vCard file read in up to `parts` runs of cards at once
// (see ForEachVCardViewInParts): `take` gets the number of the part, and is
// called from several threads at once.
bool ReadContactsFile(const QByteArray& data, ContactsFile* file, int parts,
                      const std::function<void(int part, Contact&)>& take);

// Writes every character of the contact's fields that code page 1252 lacks
// as its nearest letter (see FittedText). Gives the changes, one text per
// field changed: the field's name and its new text.
QStringList FitToCodePage(Contact* contact);

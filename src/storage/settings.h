#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// The settings file quintabl.ini in the program's directory, and the
// settings held in memory for the run.

// The program's directory, ending in "/".
extern QString AppPath;
// The prefix of the data file names: the command-line text, or AppPath.
extern QString DataPath;

// The keys of section "qbsettings", named after them. The window position is
// held in 32 bits: a screen today is wider than 32767 twips.
namespace qbsettings {
extern qint16 toolbar;
extern qint16 sortkey;
extern qint16 quinttips;
extern qint32 mainx; // the window's top, twips
extern qint32 mainy; // the window's left, twips
} // namespace qbsettings

extern QString ModemPort;
extern qint16 FindOptions[8];
extern qint16 CopyOptions[9];
extern qint16 CopyFormat;

// A directory as AppPath holds it: ending in one "/", so the root directory
// "/" is taken as it is.
QString AppPathFor(const QString& directory);

// When no file can be made in the folder that DataPath names (it is missing,
// is a file, or may not be opened or written), a message that says so and
// why; else empty. For the store to tell instead of a bare system error.
QString DataFolderProblem();

// The name of the settings file, AppPath + "quintabl.ini".
QString SettingsFileName();

// The value of `key` in `section`; empty when missing; at most 254 characters.
QString ReadSetting(const QString& section, const QString& key);

// Stores `value` under `key` in `section`, all three lower-cased. Returns
// false when the file could not be written, a read-only file included (the
// old file is then kept).
bool WriteSetting(const QString& section, const QString& key, const QString& value);
bool WriteSetting(const QString& section, const QString& key, qint64 value);

// Stores several keys of `section` at once, lower-cased like WriteSetting:
// the file then holds all of the new values, or after a failure none of them.
// `error` gets the reason of a failure; `warning` is set when the values were
// stored but the file's folder could not be flushed to disk.
using SettingValues = QList<QPair<QString, QString>>;
bool WriteSettings(const QString& section, const SettingValues& values, QString* error = nullptr,
                   QString* warning = nullptr);

// The 25 lines of a new settings file, each ended by CR LF.
QByteArray DefaultSettingsContent();

// Creates the settings file with the default content, replacing any file
// that may be written (a read-only one is kept, and that is a failure).
bool WriteDefaultSettings();

// A setting's text read as a number: blanks ignored, the longest leading
// decimal number, rounded to the nearest whole number (halves to even).
// Sets *fits to false when there is no such number within the given range;
// the result is then 0.
qint64 SettingNumber(const QString& text, qint64 lowest, qint64 highest, bool* fits = nullptr);

// Start-up: fixes AppPath and DataPath, creates the settings file when it is
// missing and reads every setting into memory.
void LoadSettings();

// What LoadSettings could not do, for the main window to tell the user; empty
// when all went well.
extern QString SettingsProblem;

// Closing the main window: writes the window's top and left (twips) and the
// toolbar, sort order and tips settings, all in one write. Returns false
// (with the reason in `error`) when it failed; see WriteSettings.
bool SaveSettingsAtExit(qint32 top, qint32 left, QString* error = nullptr,
                        QString* warning = nullptr);

#pragma once

#include "testdir.h"

#include <QByteArray>
#include <QString>

#include <memory>

class Form1;

// A main window loaded in a test directory of its own, as start-up would
// load it; given settings and data files are written first.
class FormFixture
{
public:
    struct Files
    {
        QByteArray settings; // null: start without a settings file
        QByteArray data;     // written as quintabl.dat when not null
        bool hasData = false;
    };

    FormFixture();
    explicit FormFixture(const Files& files);
    ~FormFixture();

    Form1& form() { return *m_form; }
    TestDir& dir() { return m_dir; }

    // Shows the window and waits until it is exposed.
    void show();

private:
    TestDir m_dir;
    std::unique_ptr<Form1> m_form;
};

// Four entries in file order, rows 1 to 4: Lee (full), adams (small letter),
// one without a last name, and Long.
QByteArray sampleBook();
// A start with the sample book and, when given, these settings.
FormFixture::Files withSampleBook(const QByteArray& settings = QByteArray());

// Opens tab `tab` (unless it is open) and clicks the list line whose text
// starts with `start`, as a user picks an entry; fails the test without one.
void showEntry(Form1& w, int tab, const QString& start);

// The settings file's default content with the value of one key changed.
QByteArray settingsWith(const QByteArray& key, const QByteArray& value);

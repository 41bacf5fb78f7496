#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh program directory for one test case: AppPath and DataPath point
// into it, and every module value the store and settings keep is reset.
class TestDir
{
public:
    explicit TestDir(const QString& commandLine = QString());
    QString path() const { return m_dir.path(); }
    // The full name of `name` inside the directory.
    QString file(const QString& name) const { return m_dir.path() + u'/' + name; }

private:
    QTemporaryDir m_dir;
};

QByteArray readBytes(const QString& name);
void writeBytes(const QString& name, const QByteArray& bytes);

// One record in the file format: each text as cp1252 bytes with its length.
QByteArray recordBytes(const QList<QByteArray>& fields);

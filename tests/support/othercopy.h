#pragma once

#include "storage/entrystore.h"
#include "unprivileged.h"

#include <QString>
#include <QTest>

#include <unistd.h>

// Another copy of the program on the same phone book (another program folder
// with the same data prefix): a child process with a store of its own loads
// the book and deletes the entry whose last name is `lastName`, as the other
// copy's Delete does.
inline void deleteInOtherCopy(const QString& lastName)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        StoreResult r = LoadIndex(SortByLastName);
        qint16 row = 0;
        for (int i = 1; i <= EntryCount && r; ++i)
            if (EntryIndex[i].LastName == lastName)
                row = qint16(i);
        if (r && row > 0)
            r = RemoveEntry(row);
        ::_exit(r && row > 0 ? 0 : 1);
    }
    QVERIFY(pid > 0);
    QCOMPARE(Unprivileged::waitForChild(pid), 0);
}

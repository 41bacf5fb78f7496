#pragma once

#include "copy/form7.h"
#include "formfixture.h"
#include "mainwindow/controls.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "modal.h"
#include "platform/widgets/valuecheckbox.h"
#include "storage/entrystore.h"

#include <QAction>
#include <QTest>

#include <functional>

// A main window showing the first entry under letter tab `tab` on its card,
// as Edit > Copy... needs.
struct CardFixture
{
    CardFixture(const QByteArray& data, int tab) : f(FormFixture::Files{QByteArray(), data, true})
    {
        f.show();
        Form1& w = f.form();
        QTest::mouseClick(w.Picture2[tab], Qt::LeftButton);
        LineList* list = w.Combo1->list();
        QVERIFY(list->count() > 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRowRect(0).center());
        QVERIFY(w.EntryShown);
    }
    Form1& form() { return f.form(); }
    FormFixture f;
};

// Opens the copy dialog through Edit > Copy... and runs `actions` on it
// inside its event loop; closes it afterwards if the actions did not.
inline void withCopyDialog(Form1& w, const std::function<void(Form7&)>& actions)
{
    bool ran = false;
    onNextModal([&](QWidget* dialog) {
        ran = true;
        auto* form7 = qobject_cast<Form7*>(dialog);
        QVERIFY(form7);
        actions(*form7);
        if (form7->isVisible())
            form7->done(QDialog::Rejected);
    });
    w.mnuEdit[0]->trigger();
    cleanupModals();
    QVERIFY2(ran, "the copy dialog did not open");
}

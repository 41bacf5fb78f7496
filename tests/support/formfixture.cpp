#include "formfixture.h"

#include "app/commands.h"
#include "mainwindow/entrylist.h"
#include "mainwindow/form1.h"
#include "mainwindow/theme.h"
#include "storage/settings.h"

#include <QApplication>
#include <QTest>

FormFixture::FormFixture() : FormFixture(Files{}) {}

FormFixture::FormFixture(const Files& files)
{
    static bool themed = false;
    if (!themed) {
        applyTheme(*qApp);
        themed = true;
    }
    if (!files.settings.isNull())
        writeBytes(m_dir.file(QStringLiteral("quintabl.ini")), files.settings);
    if (files.hasData)
        writeBytes(m_dir.file(QStringLiteral("quintabl.dat")), files.data);
    m_form = std::make_unique<Form1>();
    ConnectCommands(*m_form);
    m_form->load();
}

FormFixture::~FormFixture() = default;

void FormFixture::show()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

QByteArray settingsWith(const QByteArray& key, const QByteArray& value)
{
    QByteArray content = DefaultSettingsContent();
    const QByteArray line = "\r\n" + key + '=';
    const qsizetype at = content.indexOf(line);
    Q_ASSERT(at >= 0);
    const qsizetype start = at + line.size();
    const qsizetype end = content.indexOf("\r\n", start);
    content.replace(start, end - start, value);
    return content;
}

QByteArray sampleBook()
{
    return recordBytes({"Lee", "Ann", "Q", "12 Main Street", "Flat 4", "Boston", "MA", "02101",
                        "(617)555-0101", "()", "(617)555-0199", "ann@example.com",
                        "Met at the fair\r\nLikes tea"}) +
           recordBytes({"adams", "Bob", "", "", "", "Albany", "NY", "", "()", "()", "()"}) +
           recordBytes({"", "Nobody", "", "", "", "", "", "", "()", "()", "()"}) +
           recordBytes({"Long", "Carl", "", "", "", "Chicago", "IL", "", "(312)555-0000"});
}

FormFixture::Files withSampleBook(const QByteArray& settings)
{
    FormFixture::Files f;
    f.settings = settings;
    f.data = sampleBook();
    f.hasData = true;
    return f;
}

void showEntry(Form1& w, int tab, const QString& start)
{
    if (w.CurrentTab != tab)
        w.GatherTab(qint16(tab));
    for (int i = 0; i < w.Combo1->count(); ++i) {
        if (w.Combo1->line(i).startsWith(start)) {
            LineList* list = w.Combo1->list();
            list->scrollToRow(i);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRowRect(i).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no line %1").arg(start)));
}

#include <QTest>

class Tst_entrystore : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_entrystore)
#include "tst_entrystore.moc"

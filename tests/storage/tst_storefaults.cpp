#include <QTest>

class Tst_storefaults : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_storefaults)
#include "tst_storefaults.moc"

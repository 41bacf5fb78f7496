#include <QTest>

class Tst_profile : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_profile)
#include "tst_profile.moc"

#include <QTest>

class Tst_settings : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_settings)
#include "tst_settings.moc"

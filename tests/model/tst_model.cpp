#include "model/boxannotation.h"

#include <QtTest>

class TestModel : public QObject
{
    Q_OBJECT

private slots:
    void pixelRect_data();
    void pixelRect();
};

void TestModel::pixelRect_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("whole corners") << QList<QPointF>{{10, 10}, {20, 30}} << QRect(10, 10, 10, 20);
    QTest::newRow("reversed corners") << QList<QPointF>{{20, 30}, {10, 10}} << QRect(10, 10, 10, 20);
    QTest::newRow("fractions") << QList<QPointF>{{10.9, 5.2}, {20.1, 7.8}} << QRect(10, 5, 10, 2);
    QTest::newRow("negative half") << QList<QPointF>{{-0.5, 2}, {3.5, 4}} << QRect(0, 2, 3, 2);
    QTest::newRow("one point") << QList<QPointF>{{5, 5}} << QRect(0, 0, 0, 0);
}

void TestModel::pixelRect()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QRect, expected);
    BoxAnnotation box;
    box.points = points;
    QCOMPARE(box.pixelRect(), expected);
}

QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"

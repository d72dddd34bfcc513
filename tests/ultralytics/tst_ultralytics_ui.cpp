/*
 * Feeds ten made-up annotated images to the training export dialog, changes its widgets and checks
 * that the preview text and the returned options follow. No event loop runs in between, so the
 * dialog has to update its preview inside the widgets' change signals.
 */
#include "exchange/ui/trainingexportdialog.h"
#include "support/testdata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

using namespace ExportImport;

class TestUltralyticsUi : public QObject
{
    Q_OBJECT

private slots:
    void previewFollowsTheChoices();
};

// The counts shown are those of the choices made, and the options handed on are the ones
// the counts were made with, including the seed shown when none was typed.
void TestUltralyticsUi::previewFollowsTheChoices()
{
    QList<ImageAnnotations> records;
    for (int i = 0; i < 10; ++i) {
        ImageAnnotations r;
        r.imagePath = QStringLiteral("/none/img%1.png").arg(i);
        r.width = 100;
        r.height = 100;
        // The box fits a detect dataset and the line does not, so ten images give 10 label rows
        // and 10 lines left out.
        r.boxes = {TestData::box(0, 0, 50, 50),
            TestData::shape(ShapeType::Line, {QPointF(1, 1), QPointF(4, 4)})};
        records.append(r);
    }
    TrainingExportDialog dialog(records, {});
    // Widgets are looked up by type alone, and findChild returns the first match, so a second
    // combo box, spin box or line edit in the dialog could change which one is tested.
    auto *task = dialog.findChild<QComboBox *>();
    auto *share = dialog.findChild<QSpinBox *>();
    auto *seed = dialog.findChild<QLineEdit *>();
    QVERIFY(task && share && seed);
    QVERIFY2(dialog.previewText().contains(QStringLiteral("8 train, 2 val")),
        qPrintable(dialog.previewText()));
    QVERIFY(dialog.previewText().contains(QStringLiteral("10 label row(s)")));
    QVERIFY(dialog.previewText().contains(
        QStringLiteral("Left out: 10 lines: no such shape in a detect dataset")));
    QVERIFY(dialog.previewText().contains(QStringLiteral("seed %1").arg(seed->placeholderText())));
    // With nothing typed, the placeholder holds the seed in use, so the options must return that
    // same number.
    QCOMPARE(dialog.options().seed, std::optional<quint32>(seed->placeholderText().toUInt()));

    share->setValue(50);
    seed->setText(QStringLiteral("42"));
    task->setCurrentIndex(task->findData(int(UltralyticsTask::Segment)));
    QVERIFY(dialog.previewText().contains(QStringLiteral("5 train, 5 val (seed 42)")));
    QVERIFY(dialog.previewText().contains(QStringLiteral("segment dataset")));
    const TrainingOptions options = dialog.options();
    QCOMPARE(options.task, UltralyticsTask::Segment);
    QCOMPARE(options.valPercent, 50);
    QCOMPARE(options.seed, std::optional<quint32>(42));
}

QTEST_MAIN(TestUltralyticsUi)
#include "tst_ultralytics_ui.moc"

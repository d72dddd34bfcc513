#pragma once

#include <QDialog>

class QGridLayout;
class QSpinBox;

// Asks for the train and test percentages of a dataset split. The two boxes always sum to
// 100: changing one sets the other.
class SplitDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SplitDialog(QWidget *parent = nullptr);

    int trainPercent() const;
    int testPercent() const;

private:
    QSpinBox *addPercentRow(QGridLayout *grid, int row, const QString &text, int value);

    QSpinBox *m_trainSpin = nullptr;
    QSpinBox *m_testSpin = nullptr;
};

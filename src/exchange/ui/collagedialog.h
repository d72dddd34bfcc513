#pragma once

#include <QDialog>

class QCheckBox;
class QLayout;
class QLineEdit;
class QPushButton;

// Asks how many annotated images go into a collage and whether they are picked at random.
class CollageDialog : public QDialog
{
    Q_OBJECT

public:
    // maxCount: the number of annotated images; below 1 it counts as 1000.
    explicit CollageDialog(int maxCount, QWidget *parent = nullptr);

    // The field's value bounded to 1 .. maximum; text that is no integer gives 1.
    int imageCount() const;
    bool randomize() const;
    int maximum() const { return m_maximum; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onExportClicked();
    QWidget *buildCountRow();
    QLayout *buildButtonRow();

    int m_maximum = 1000;
    QLineEdit *m_countEdit = nullptr;
    QCheckBox *m_randomCheck = nullptr;
    QPushButton *m_exportButton = nullptr;
};

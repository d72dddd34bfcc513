#pragma once

#include "model/imagefilter.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;

// The bar above the image list: name text, a label the image has or lacks, a review status
// and "has problems". It only gathers the filter; the window applies it to the rows.
class ImageFilterBar : public QWidget
{
    Q_OBJECT

public:
    // labels gives the label names each time the label chooser opens, so that it follows
    // the list without being told.
    ImageFilterBar(std::function<QStringList()> labels, QWidget *parent = nullptr);

    // The filter without its problem images, which only the window knows.
    ImageFilter::Filter filter() const;
    QLineEdit *textField() const { return m_text; }
    QComboBox *labelChooser() const { return m_label; }
    QComboBox *statusChooser() const { return m_status; }
    QCheckBox *problemsBox() const { return m_problems; }

signals:
    void changed();

private:
    QLineEdit *m_text = nullptr;
    QComboBox *m_label = nullptr;
    QComboBox *m_status = nullptr;
    QCheckBox *m_problems = nullptr;
};

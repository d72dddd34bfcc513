#pragma once

#include "exchange/yolopose.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QListWidget;

// Fixes, for each box class, the order of keypoint names that becomes the slot order of the
// YOLO pose label lines. Starts from the keypoint templates of labels (for a class without
// one, the keypoint names found in its boxes); classes without keypoints start with no slot.
class YoloPoseExportDialog : public QDialog
{
    Q_OBJECT

public:
    YoloPoseExportDialog(
        const QList<ImageAnnotations> &images, const QList<LabelDef> &labels, QWidget *parent);

    // Valid after the dialog was accepted.
    ExportImport::KeypointOrder keypointOrder() const { return m_order; }
    QStringList detectionClasses() const { return m_classes; }

public slots:
    void onKpUp();
    void onKpDown();
    void onKpRemove();
    void onKpAdd();
    void onClassSelected();
    // Stores the slot list as the order of the class being edited.
    void saveCurrentKpOrder();
    void accept() override;

private:
    void buildUI(const QStringList &classes, const QStringList &keypointNames);
    QWidget *buildClassGroup(const QStringList &classes);
    QWidget *buildSlotGroup();
    QWidget *buildKeypointGroup(const QStringList &keypointNames);

    QStringList m_classes;
    ExportImport::KeypointOrder m_order;
    QString m_editedClass;
    QListWidget *m_classList = nullptr;
    QListWidget *m_slotList = nullptr;
    QListWidget *m_keypointList = nullptr;
};

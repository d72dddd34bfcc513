/*
 * Opens the two YOLO dialogs modally, giving the inference dialog the label names in label list
 * order.
 */
#include "mainwindow/mainwindow.h"

#include "video/videoinferencedialog.h"
#include "video/yoloannotatedialog.h"

void MainWindow::onYoloInference()
{
    QList<QString> names;
    for (const LabelDef &label : labelList())
        names << label.name;
    VideoInferenceDialog dialog(names, this);
    dialog.exec();
}

void MainWindow::onYoloAnnotateVideo()
{
    YoloAnnotateDialog dialog(this);
    dialog.exec();
}

#include "mainwindow/mainwindow.h"

#include "canvas/imagecanvas.h"
#include "labels/labelscontroller.h"

// The label commands and the list's rules live in the LabelsController and the LabelSet;
// the window keeps these entry points for its menus, its other parts and the tests.

void MainWindow::loadLabelConfig()
{
    labelsController->load(dataset.annotationsFolder());
}

void MainWindow::saveLabelConfig()
{
    labelsController->save();
}

void MainWindow::applyLabels()
{
    labelsController->apply();
}

void MainWindow::syncClassComboFromAnnotations()
{
    labelsController->syncFromAnnotations();
}

QColor MainWindow::colorForLabel(const QString &name) const
{
    return labelsController->colorFor(name);
}

QPixmap MainWindow::labelSwatch(const QColor &color) const
{
    return LabelsController::swatch(color);
}

void MainWindow::onClassComboChanged(const QString &label)
{
    // The chooser is built, and may announce its first entry, before the controller exists.
    if (labelsController)
        labelsController->onClassComboChanged(label);
}

void MainWindow::onManageLabels()
{
    labelsController->manageLabels();
}

void MainWindow::onRenameLabel()
{
    labelsController->renameLabel();
}

void MainWindow::onRemoveLabel()
{
    labelsController->removeLabel();
}

LabelEdits::Counts MainWindow::renameLabelInDataset(const QString &from, const QString &to)
{
    return labelsController->renameInDataset(from, to);
}

LabelEdits::Counts MainWindow::removeLabelFromDataset(const QString &name)
{
    return labelsController->removeFromDataset(name);
}

void MainWindow::addLabels(const QStringList &names)
{
    labelsController->addLabels(names);
}

void MainWindow::afterLabelEdit(const LabelEdits::Counts &counts)
{
    showStoreReport({counts.changed, counts.failedPaths});
    if (!dataset.hasShown())
        return;
    canvas->setBoxes(dataset.shownRecord().boxes);
    refreshAnnotationsPanel();
    updateStatusLabel();
}

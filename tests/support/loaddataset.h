#pragma once

#include <QString>

class DialogDriver;
class MainWindow;

// Opens a dataset as the user does: "Load Data", both folders typed into its dialog, "OK".
// Returns once the dialog is answered and the first image is shown; the background scan
// may still be running.
void loadThroughDialog(MainWindow &window, DialogDriver &driver, const QString &imagesFolder,
    const QString &annotationsFolder);

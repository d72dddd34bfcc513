#pragma once

#include <QString>

class QBoxLayout;
class QComboBox;
class QFrame;
class QLineEdit;
class QMargins;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the two YOLO dialogs lay out the same way.
namespace YoloDialogParts {

QString installButtonStyle();
QString runButtonStyle(int horizontalPadding);
QString stopButtonStyle();
// The "Stop" button, named stopButton and disabled, its square drawn rather than taken from a
// font: "⏹" is missing from common default fonts, which show an empty box instead.
QPushButton *stopButton(QWidget *parent);

QFrame *horizontalLine(QWidget *parent);
// A column for the options, inside a frameless scroll area added to outer with stretch: on a
// short screen the options scroll while what outer holds after them stays in sight.
QVBoxLayout *scrolledOptions(QVBoxLayout *outer, const QMargins &margins, int stretch);
// The informational version combo: "YOLOv10", "YOLOv11" (selected), "YOLOv12".
QComboBox *versionCombo(QWidget *parent);
// A row holding field (with placeholder) and a "Browse..." button named browseName.
QBoxLayout *pathRow(
    QLineEdit *field, const QString &placeholder, QPushButton **browse, const QString &browseName);
// Fits the window into the primary screen's available area, at most width × height, and
// lowers its minimum size to that area where it is larger.
void fitToScreen(QWidget *window, int width, int height);
// Blocks the event loop to wait on a modal folder dialog and, on a non-empty choice, replaces
// the field's text.
void browseFolder(QWidget *parent, QLineEdit *field, const QString &title);
void browseFile(QWidget *parent, QLineEdit *field, const QString &title, const QString &filter);
// The status line once a script or the installer ended with a non-zero code: a user's stop,
// or a failure whose reasons are in the log. Whatever the status said while it ran (progress,
// "Starting...") would otherwise stay and read as if the run were still going.
QString endedStatus(bool stoppedByUser);
// Asks before the dependency installer runs. The installer's path once the user agreed;
// empty when it is missing (the user is told, notFoundText leading the path) or declined.
QString confirmInstall(QWidget *parent, const QString &notFoundText, const QString &question);

} // namespace YoloDialogParts

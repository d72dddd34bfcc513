#pragma once

class QPushButton;
class QString;
class QWidget;

// A push button that never becomes a dialog's default button, so that Return in a text
// field of the dialog does what the field says instead of closing the dialog.
QPushButton *plainButton(const QString &text, const QString &objectName, QWidget *parent);

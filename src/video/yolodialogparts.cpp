/*
 * Supplies the widgets, style sheets and modal prompts that the YOLO dialogs build on. The
 * functions keep no state between calls: widgets are handed to the Qt parent or layout given by
 * the caller, and the browse functions write the user's choice straight into the line edit they
 * receive. confirmInstall() just asks and returns a path; starting the installer is up to the
 * caller.
 */
#include "video/yolodialogparts.h"

#include "model/pythonenv.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace YoloDialogParts {

QString installButtonStyle()
{
    return runButtonStyle(12);
}

// The padding replaces %1, so 16 yields "padding:4px 16px". A literal % followed by a digit added
// to the sheet would be taken for another placeholder.
QString runButtonStyle(int horizontalPadding)
{
    return QStringLiteral("QPushButton{color:#aaa;font-weight:bold;padding:4px %1px;"
                          "border:1px solid #aaa;border-radius:3px;background:transparent;}"
                          "QPushButton:hover{color:#ff4444;border-color:#ff4444;}")
        .arg(horizontalPadding);
}

QString stopButtonStyle()
{
    return QStringLiteral("QPushButton{color:#ff8888;padding:4px 12px;border:1px solid #ff4444;"
                          "border-radius:3px;background:transparent;}"
                          "QPushButton:hover{color:#ff4444;}");
}

namespace {

// Draws a rounded square centred on a transparent pixmap. The side is in logical pixels: 16 at
// ratio 2.0 allocates 32 × 32 device pixels, while the drawing still uses coordinates from 0 to
// 16.
QPixmap stopSquare(int side, qreal ratio, const QColor &colour)
{
    QPixmap pixmap(QSize(side, side) * ratio);
    // Has to be set before the painter is created, so that the painter scales logical coordinates
    // to the larger pixmap.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // A fifth of the side is left free all round: for 16 that is 3.2, leaving a square of 9.6.
    const qreal inset = side * 0.2;
    painter.drawRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), 1.5, 1.5);
    return pixmap;
}

} // namespace

QPushButton *stopButton(QWidget *parent)
{
    QIcon icon;
    // One pixmap per ratio lets QIcon pick a sharp one on both normal and high-density screens.
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(stopSquare(16, ratio, QColor(0xff, 0x88, 0x88)), QIcon::Normal);
        // stopButtonStyle() has no rule for the disabled state, so this duller square is what
        // marks it.
        icon.addPixmap(stopSquare(16, ratio, QColor(0x77, 0x55, 0x55)), QIcon::Disabled);
    }
    auto *button = new QPushButton(icon, QStringLiteral("Stop"), parent);
    button->setObjectName(QStringLiteral("stopButton"));
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet(stopButtonStyle());
    button->setEnabled(false);
    return button;
}

QFrame *horizontalLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QVBoxLayout *scrolledOptions(QVBoxLayout *outer, const QMargins &margins, int stretch)
{
    auto *scroll = new QScrollArea(outer->parentWidget());
    // Lets the options widget follow the width of the scroll area instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *options = new QWidget(scroll);
    auto *column = new QVBoxLayout(options);
    column->setContentsMargins(margins);
    column->setSpacing(10);
    // The widget must have its layout before it is given to the scroll area; with a layout added
    // later, it would not become visible.
    scroll->setWidget(options);
    outer->addWidget(scroll, stretch);
    return column;
}

QComboBox *versionCombo(QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("versionCombo"));
    combo->addItems(
        {QStringLiteral("YOLOv10"), QStringLiteral("YOLOv11"), QStringLiteral("YOLOv12")});
    // The index counts from 0, so it has to be adapted when entries are inserted before the
    // selected one.
    combo->setCurrentIndex(1);
    return combo;
}

// The field must already have a parent, which the button shares, and browse must not be null,
// since the new button is returned through it. The row itself has no parent until the caller adds
// it to a layout.
QBoxLayout *pathRow(
    QLineEdit *field, const QString &placeholder, QPushButton **browse, const QString &browseName)
{
    auto *row = new QHBoxLayout;
    field->setPlaceholderText(placeholder);
    *browse = new QPushButton(QStringLiteral("Browse..."), field->parentWidget());
    (*browse)->setObjectName(browseName);
    row->addWidget(field, 1);
    row->addWidget(*browse);
    return row;
}

void fitToScreen(QWidget *window, int width, int height)
{
    // Without a primary screen this stands in for it: the margins taken off below cancel out and
    // leave exactly width × height.
    QRect available(0, 0, width + 60, height + 80);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    const QSize room(available.width() - 60, available.height() - 80);
    // A minimum taller than the screen would push the buttons and the log off it.
    window->setMinimumSize(window->minimumSize().boundedTo(room));
    // Comes after the minimum was lowered, because resize() cannot go below it. With 800 × 500
    // available the room is 740 × 420: a minimum of 700 × 480 becomes 700 × 420, and a wanted 860
    // × 580 becomes 740 × 420.
    window->resize(qMin(width, room.width()), qMin(height, room.height()));
}

void browseFolder(QWidget *parent, QLineEdit *field, const QString &title)
{
    const QString dir = QFileDialog::getExistingDirectory(
        parent, title, field->text(), QFileDialog::ShowDirsOnly);
    // The dialog returns an empty string when cancelled, and the field then keeps its text.
    if (!dir.isEmpty())
        field->setText(dir);
}

void browseFile(QWidget *parent, QLineEdit *field, const QString &title, const QString &filter)
{
    const QString file = QFileDialog::getOpenFileName(parent, title, field->text(), filter);
    if (!file.isEmpty())
        field->setText(file);
}

QString confirmInstall(QWidget *parent, const QString &notFoundText, const QString &question)
{
    const QString installer = PythonEnv::installerPath();
    // Checked before the question, so the user is not asked to agree to an installation that
    // cannot start.
    if (!QFileInfo(installer).isFile()) {
        QMessageBox::warning(parent, QStringLiteral("Not Found"),
            notFoundText + installer
                + QStringLiteral("\n\nOr make a Python environment of your own "
                                 "(python3 -m venv) and install ultralytics, opencv-python "
                                 "and \"numpy<2.0\" into it with its pip."));
        return {};
    }
    const auto answer = QMessageBox::question(parent, QStringLiteral("Install AI Dependencies"),
        question, QMessageBox::Yes | QMessageBox::No);
    // Anything but Yes, including closing the box, counts as a refusal and gives an empty path.
    return answer == QMessageBox::Yes ? installer : QString();
}

QString endedStatus(bool stoppedByUser)
{
    return stoppedByUser ? QStringLiteral("Stopped by user.") : QStringLiteral("Error — see log");
}

} // namespace YoloDialogParts

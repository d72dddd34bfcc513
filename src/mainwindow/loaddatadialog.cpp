/*
 * Lets the user pick or type two folders and closes with OK only once both can be used. The two
 * line edits hold the whole state: the constructor fills them, the choosers overwrite them, and
 * the folder getters work out the paths from their current text on each call. OK runs accept,
 * which checks from the cheapest test to the one that changes the disk, and returns at the first
 * failure with a warning. Callers should read the folders through the getters, since the raw text
 * may still hold "~".
 */
#include "mainwindow/loaddatadialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A copy is changed and set back, so the label keeps its own family and size and only the
    // weight differs.
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

QLineEdit *folderEdit(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(QStringLiteral("(choose or type a folder)"));
    return edit;
}

QPushButton *namedButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    return button;
}

// A typed "~" stands for the home folder, as in a shell; anything else relative would depend
// on the folder the program was started from, so it is refused instead.
QString typedFolder(const QString &text)
{
    if (text == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) drops the tilde but keeps the slash: with the home folder /home/user, "~/pics"
    // becomes "/home/user/pics". A form like "~other/pics" matches neither test, stays as typed
    // and is later refused as relative.
    if (text.startsWith(QLatin1String("~/")))
        return QDir::homePath() + text.mid(1);
    return text;
}

} // namespace

LoadDataDialog::LoadDataDialog(
    QWidget *parent, const QString &imagesFolder, const QString &annotationsFolder)
    : QDialog(parent)
    , imagesEdit(folderEdit(QStringLiteral("imagesEdit"), imagesFolder, this))
    , annotationsEdit(folderEdit(QStringLiteral("annotationsEdit"), annotationsFolder, this))
{
    setWindowTitle(QStringLiteral("Load Data"));
    setModal(true);
    setMinimumWidth(640);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    // Made without a parent; addLayout below hands it to the dialog's layout, which then owns it.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(boldLabel(QStringLiteral("Images folder"), this), 0, 0);
    grid->addWidget(boldLabel(QStringLiteral("Annotations folder"), this), 0, 1);
    grid->addWidget(imagesEdit, 1, 0);
    grid->addWidget(annotationsEdit, 1, 1);
    QPushButton *changeImages
        = namedButton(QStringLiteral("changeImagesButton"), QStringLiteral("Change..."), this);
    QPushButton *changeAnnotations
        = namedButton(QStringLiteral("changeAnnotationsButton"), QStringLiteral("Change..."), this);
    grid->addWidget(changeImages, 2, 0);
    grid->addWidget(changeAnnotations, 2, 1);
    layout->addLayout(grid);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto *note = new QLabel(QStringLiteral("If the annotations folder contains .xml files, "
                                           "bounding boxes will be\nloaded automatically when "
                                           "you open each image."),
        this);
    note->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    layout->addWidget(note);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel
        = namedButton(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), this);
    QPushButton *ok = namedButton(QStringLiteral("okButton"), QStringLiteral("OK"), this);
    // As the default button, it also answers Enter pressed in one of the fields.
    ok->setDefault(true);
    ok->setMinimumWidth(80);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    connect(changeImages, &QPushButton::clicked, this, &LoadDataDialog::chooseImagesFolder);
    connect(
        changeAnnotations, &QPushButton::clicked, this, &LoadDataDialog::chooseAnnotationsFolder);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK goes through the checks in accept, while Cancel closes at once and creates nothing.
    connect(ok, &QPushButton::clicked, this, &LoadDataDialog::accept);
}

QString LoadDataDialog::imagesFolder() const
{
    // Cleaning comes after the expansion, so doubled and trailing slashes go from the full path:
    // "/data//cats/" gives "/data/cats".
    return QDir::cleanPath(typedFolder(imagesEdit->text()));
}

QString LoadDataDialog::annotationsFolder() const
{
    return QDir::cleanPath(typedFolder(annotationsEdit->text()));
}

void LoadDataDialog::chooseImagesFolder()
{
    const QString start = imagesEdit->text().isEmpty() ? QDir::homePath() : imagesEdit->text();
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select images folder"), start, QFileDialog::ShowDirsOnly);
    // An empty result means that the folder dialog was cancelled; both fields stay as they were.
    if (folder.isEmpty())
        return;
    imagesEdit->setText(folder);
    // Choosing /data/cats suggests /data/cats/annotations, but only while that field is empty, so
    // a folder given earlier is kept. The suggestion is just text until accept creates the folder.
    if (annotationsEdit->text().isEmpty())
        annotationsEdit->setText(folder + QStringLiteral("/annotations"));
}

void LoadDataDialog::chooseAnnotationsFolder()
{
    QString start = annotationsEdit->text();
    // Falls back from the annotations field to the images field, then to the home folder, so the
    // dialog opens near the data where it can.
    if (start.isEmpty())
        start = imagesEdit->text();
    if (start.isEmpty())
        start = QDir::homePath();
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select annotations folder"), start, QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        annotationsEdit->setText(folder);
}

void LoadDataDialog::accept()
{
    if (imagesEdit->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Missing folder"),
            QStringLiteral("Please select an images folder."));
        return;
    }
    if (annotationsEdit->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Missing folder"),
            QStringLiteral("Please select an annotations folder."));
        return;
    }
    // Tests the expanded text, so "~/pics" passes and "pics" is refused. This must precede the
    // disk checks below, which would resolve a relative path against the current working folder.
    for (QLineEdit *edit : {imagesEdit, annotationsEdit}) {
        if (QDir::isRelativePath(typedFolder(edit->text()))) {
            QMessageBox::warning(this, QStringLiteral("Missing folder"),
                QStringLiteral("Please give the full path of the folder:\n") + edit->text());
            return;
        }
    }
    // The images folder has to exist already and is not created. Checking it before mkpath means
    // that a wrong images folder leaves no new annotations folder behind.
    if (!QFileInfo(imagesFolder()).isDir()) {
        QMessageBox::warning(this, QStringLiteral("Missing folder"),
            QStringLiteral("The images folder does not exist:\n") + imagesFolder());
        return;
    }
    const QString annotations = annotationsFolder();
    // mkpath also creates missing parent folders, and it runs only when the folder does not exist
    // yet.
    if (!QDir(annotations).exists() && !QDir().mkpath(annotations)) {
        QMessageBox::warning(this, QStringLiteral("Error"),
            QStringLiteral("Could not create annotations folder:\n") + annotations);
        return;
    }
    // Reached only when the checks have passed; the base method closes the dialog with the
    // Accepted result.
    QDialog::accept();
}

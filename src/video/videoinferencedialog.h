#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class ScriptLog;
class ScriptRunner;

// Runs yolo_inference.py over a video and saves the frames where chosen labels are (or, in
// inverse mode, are not) detected into a dated folder. Shows progress, a colour-coded log and
// a live preview polled from the script's preview JPEG. Nothing of the dataset is changed.
class VideoInferenceDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VideoInferenceDialog(const QList<QString> &labelNames, QWidget *parent = nullptr);
    ~VideoInferenceDialog() override;

    // The arguments after the script path, from the current options; model, video and output
    // are made absolute so that a name starting with '-' is never read as an option.
    QStringList scriptArguments() const;
    QString outputFolderPath() const { return outputFolder; }
    int totalFrameCount() const { return totalFrames; }
    int savedFrameCount() const { return savedCount; }

public slots:
    void onBrowseModel();
    void onBrowseVideo();
    void onBrowseOutput();
    void onAddLabel();
    void onRemoveLabel();
    void onSelectAll();
    void onClearAll();
    void onRun();
    void onStop();
    void onInstallDeps();
    void onConfSlider(int value);
    void onPreviewTick();
    void onReadError(const QString &line);
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void parseLine(const QString &line);

private:
    void buildUI();
    QGroupBox *buildConfigGroup();
    QWidget *buildOptions(QGroupBox *group);
    QGroupBox *buildLabelsGroup();
    QWidget *buildLogArea();
    QWidget *buildButtonBar();
    bool checkInputs();
    void runNumpyGuard(const QString &python, bool hasLibraries);
    void appendLog(const QString &text, const QString &colour);
    void setRunning(bool running);
    void setAllChecked(bool checked);
    void handleProgress(const QString &rest);
    void handleSaved(const QString &rest);
    void handleDetected(const QString &rest);

    const QString previewPath;
    QString outputFolder;
    int totalFrames = 0;
    // The preview file outlives the run that wrote it; one older than this run shows another
    // run's frame (often another video's) until the script writes its first, which with a
    // large model takes seconds.
    QDateTime runStart;
    int savedCount = 0;
    ScriptRunner *runner = nullptr;
    QTimer *previewTimer = nullptr;

    QComboBox *versionCombo = nullptr;
    QLineEdit *modelEdit = nullptr;
    QLineEdit *videoEdit = nullptr;
    QLineEdit *outputEdit = nullptr;
    QListWidget *labelList = nullptr;
    QLineEdit *addLabelEdit = nullptr;
    QSlider *confSlider = nullptr;
    QLabel *confValueLabel = nullptr;
    QCheckBox *nthCheck = nullptr;
    QSpinBox *nthSpin = nullptr;
    QCheckBox *xmlCheck = nullptr;
    QCheckBox *invertCheck = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    ScriptLog *log = nullptr;
    QLabel *previewLabel = nullptr;
    QPushButton *runButton = nullptr;
    QPushButton *stopButton = nullptr;
};

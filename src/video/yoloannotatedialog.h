#pragma once

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ScriptLog;
class ScriptRunner;

// Runs yolo_annotate_video.py, which draws the model's detections into every frame of a video
// and writes a new video into the chosen folder. Nothing of the dataset is passed or changed.
class YoloAnnotateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit YoloAnnotateDialog(QWidget *parent = nullptr);
    ~YoloAnnotateDialog() override;

    // The arguments after the script path; the paths are made absolute so that a name starting
    // with '-' is never read as an option.
    QStringList scriptArguments() const;
    int totalFrameCount() const { return totalFrames; }

public slots:
    void onBrowseModel();
    void onBrowseVideo();
    void onBrowseOutput();
    void onInstallDeps();
    void onRun();
    void onStop();
    void onReadOutput(const QString &line);
    void onReadError(const QString &line);
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void buildUI();
    QWidget *buildConfigGroup();
    QWidget *buildButtonBar();
    bool checkInputs();
    void handleProgress(const QString &rest);
    void appendLog(const QString &text, const QString &colour);
    void setRunning(bool running);

    int totalFrames = 0;
    ScriptRunner *runner = nullptr;

    QComboBox *versionCombo = nullptr;
    QLineEdit *modelEdit = nullptr;
    QLineEdit *videoEdit = nullptr;
    QLineEdit *outputEdit = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    ScriptLog *log = nullptr;
    QPushButton *runButton = nullptr;
    QPushButton *stopButton = nullptr;
};

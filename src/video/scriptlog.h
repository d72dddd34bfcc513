#pragma once

#include <QTextEdit>

// The read-only, colour-coded run log of the YOLO dialogs. Each entry is one block of rich
// text; only the most recent maxLines entries are kept, so a run over hours of video neither
// slows the window nor grows its memory without end.
class ScriptLog : public QTextEdit
{
    Q_OBJECT

public:
    static constexpr int maxLines = 2000;

    explicit ScriptLog(QWidget *parent = nullptr);

    // Adds text (shown as written, never read as markup) in colour; empty text adds nothing.
    void appendLine(const QString &text, const QString &colour);
    // Adds one entry of ready-made HTML whose outside-supplied parts the caller has escaped.
    void appendHtml(const QString &html);
    // The entries as plain text, oldest first.
    QStringList lines() const;
};

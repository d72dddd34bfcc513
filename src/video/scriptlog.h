#pragma once

#include <QStringList>
#include <QTextEdit>
#include <QTimer>

// The read-only, colour-coded run log of the YOLO dialogs. Each entry is one block of rich
// text; only the most recent maxLines entries are kept, so a run over hours of video neither
// slows the window nor grows its memory without end.
//
// Entries are gathered and written to the document together at most every flushIntervalMs
// (one layout pass for many lines, and lines pushed out before they were ever shown cost
// nothing), after which the log scrolls to its end.
class ScriptLog : public QTextEdit
{
    Q_OBJECT

public:
    static constexpr int maxLines = 2000;
    static constexpr int flushIntervalMs = 50;

    explicit ScriptLog(QWidget *parent = nullptr);

    // Adds text (shown as written, never read as markup) in colour; empty text adds nothing.
    void appendLine(const QString &text, const QString &colour);
    // Adds one entry of ready-made HTML whose outside-supplied parts the caller has escaped.
    void appendHtml(const QString &html);
    // Writes the gathered entries into the document now.
    void flush();
    // Removes every entry, written or still gathered.
    void clear();
    // The entries as plain text, oldest first (flushes first).
    QStringList lines();

private:
    QStringList m_pending;
    QTimer m_flushTimer;
};

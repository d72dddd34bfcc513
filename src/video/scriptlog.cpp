#include "video/scriptlog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

ScriptLog::ScriptLog(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(true);
    document()->setMaximumBlockCount(maxLines);
    document()->setUndoRedoEnabled(false);
}

void ScriptLog::appendLine(const QString &text, const QString &colour)
{
    if (text.isEmpty())
        return;
    appendHtml(
        QStringLiteral("<span style='color:%1'>%2</span>").arg(colour, text.toHtmlEscaped()));
}

void ScriptLog::appendHtml(const QString &html)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // A block per entry (rather than a line break inside one block) is what lets the
    // document's block limit drop the oldest entries.
    if (!document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // pre-wrap keeps the blanks of file names and of the aligned fields as written.
    cursor.insertHtml(QStringLiteral("<span style='white-space:pre-wrap'>%1</span>").arg(html));
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

QStringList ScriptLog::lines() const
{
    QStringList result;
    if (document()->isEmpty())
        return result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

/*
 * Gathers HTML entries in a pending list and writes them to the document in one edit block when a
 * single-shot timer fires. List and document are each trimmed to the line limit, oldest first.
 * Reading the lines flushes first; clearing also stops the timer and drops what is pending.
 */
#include "video/scriptlog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

ScriptLog::ScriptLog(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(true);
    // An undo history would keep dropped entries in memory.
    document()->setUndoRedoEnabled(false);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(flushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ScriptLog::flush);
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
    m_pending.append(html);
    if (m_pending.size() > maxLines)
        m_pending.removeFirst();
    // A running timer is left alone; restarting it on each entry would put off the flush for as
    // long as lines keep coming quickly.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ScriptLog::flush()
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (const QString &html : std::as_const(m_pending)) {
        // A block per entry (rather than a line break inside one block) is what lets the
        // oldest entries be dropped whole; pre-wrap keeps blanks in names as written.
        if (!doc->isEmpty())
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertHtml(QStringLiteral("<span style='white-space:pre-wrap'>%1</span>").arg(html));
    }
    m_pending.clear();
    // With 2030 blocks the excess is 30: the selection ends at the start of the 31st block, so
    // whole entries go.
    const int excess = doc->blockCount() - maxLines;
    if (excess > 0) {
        QTextCursor top(doc);
        top.movePosition(QTextCursor::Start);
        top.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
        top.removeSelectedText();
    }
    cursor.endEditBlock();
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ScriptLog::clear()
{
    m_flushTimer.stop();
    m_pending.clear();
    QTextEdit::clear();
}

QStringList ScriptLog::lines()
{
    flush();
    QStringList result;
    // An empty document still has one block, which would come back as an empty line.
    if (document()->isEmpty())
        return result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

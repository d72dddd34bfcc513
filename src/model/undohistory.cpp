/*
 * Keeps snapshots of whole shape lists in two bounded stacks. begin() parks a state in m_before,
 * and settle() later pushes it as an undo step if the shapes differ. undo() and redo() run the
 * same step() with the stacks swapped.
 */
#include "model/undohistory.h"

namespace {

void pushBounded(QList<QList<BoxAnnotation>> &stack, const QList<BoxAnnotation> &snapshot)
{
    stack.append(snapshot);
    while (stack.size() > UndoHistory::kDepth)
        stack.removeFirst();
}

} // namespace

void UndoHistory::begin(const QList<BoxAnnotation> &before)
{
    settle(before);
    m_before = before;
}

void UndoHistory::settle(const QList<BoxAnnotation> &current)
{
    if (!m_before)
        return;
    if (*m_before != current) {
        pushBounded(m_undo, *m_before);
        m_redo.clear();
    }
    m_before.reset();
}

std::optional<QList<BoxAnnotation>> UndoHistory::undo(const QList<BoxAnnotation> &current)
{
    return step(m_undo, m_redo, current);
}

std::optional<QList<BoxAnnotation>> UndoHistory::redo(const QList<BoxAnnotation> &current)
{
    return step(m_redo, m_undo, current);
}

std::optional<QList<BoxAnnotation>> UndoHistory::step(
    Stack &from, Stack &to, const QList<BoxAnnotation> &current)
{
    // Must come before the empty check: a pending change becomes the newest undo step here, and it
    // clears the redo stack, so a redo then finds nothing.
    settle(current);
    if (from.isEmpty())
        return std::nullopt;
    pushBounded(to, current);
    return from.takeLast();
}

void UndoHistory::clear()
{
    m_before.reset();
    m_undo.clear();
    m_redo.clear();
}

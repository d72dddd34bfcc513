#pragma once

#include "model/boxannotation.h"

#include <QList>

#include <optional>

// The undo and redo history of one image's shape lists, each stack at most kDepth deep,
// oldest first.
//
// A change is announced before it is known to change anything: a press on empty canvas
// may draw a shape too small to keep, or nothing at all. So the state before a change is
// only noted (begin) and becomes an undo step once the shapes are seen to differ from it
// (settle, or the next begin, undo or redo). A change that left the shapes as they were
// leaves both stacks as they were, so stray clicks neither push older steps off the stack
// nor make the next undo restore what is already shown.
class UndoHistory
{
public:
    static constexpr int kDepth = 10;

    // Notes the state before a change, settling the change noted before it first.
    void begin(const QList<BoxAnnotation> &before);
    // Ends the noted change: an undo step, and the redo history forgotten, when current
    // differs from the state noted; nothing otherwise.
    void settle(const QList<BoxAnnotation> &current);
    // Take the current state and give the one to restore, or nothing.
    std::optional<QList<BoxAnnotation>> undo(const QList<BoxAnnotation> &current);
    std::optional<QList<BoxAnnotation>> redo(const QList<BoxAnnotation> &current);
    void clear();
    int undoDepth() const { return int(m_undo.size()); }
    int redoDepth() const { return int(m_redo.size()); }

private:
    using Stack = QList<QList<BoxAnnotation>>;
    // Settles, then moves one state from the top of from to the caller, the current one
    // going onto to.
    std::optional<QList<BoxAnnotation>> step(
        Stack &from, Stack &to, const QList<BoxAnnotation> &current);

    std::optional<QList<BoxAnnotation>> m_before;
    Stack m_undo;
    Stack m_redo;
};

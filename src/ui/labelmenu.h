#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

class QAction;
class QWidget;

// The "Change label to:" menu that the canvas and the annotations pane open on a shape: one
// entry per label name, in list order, the shape's own label checked. Shown at globalPos
// until the user picks or closes it; gives the name picked, or nothing. extraActions, owned
// by the caller, come first (for example the shape's flags); their triggers are the
// caller's to handle.
std::optional<QString> execLabelMenu(QWidget *parent, const QList<QString> &names,
    const QString &current, const QPoint &globalPos, const QList<QAction *> &extraActions = {});

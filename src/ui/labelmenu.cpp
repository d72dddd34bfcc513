#include "ui/labelmenu.h"

#include "ui/theme.h"

#include <QAction>
#include <QMenu>

std::optional<QString> execLabelMenu(QWidget *parent, const QList<QString> &names,
    const QString &current, const QPoint &globalPos, const QList<QAction *> &extraActions)
{
    QMenu menu(parent);
    menu.setObjectName(QStringLiteral("labelMenu"));
    menu.addActions(extraActions);
    if (!names.isEmpty())
        Theme::addMenuSection(&menu, QStringLiteral("Change label to:"));
    for (const QString &name : names) {
        // A '&' in a label name is text, not a mnemonic; the name itself travels in data().
        QAction *action = menu.addAction(QString(name).replace(QLatin1Char('&'), "&&"));
        action->setData(name);
        if (name == current) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    // Listening to triggered() rather than exec()'s result also sees an entry triggered
    // programmatically (accessibility, tests), which exec() does not return.
    std::optional<QString> chosen;
    QObject::connect(&menu, &QMenu::triggered, &menu, [&chosen](QAction *action) {
        if (action->data().isValid())
            chosen = action->data().toString();
    });
    menu.exec(globalPos);
    return chosen;
}

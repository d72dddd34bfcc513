#include "support/dialogdriver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>

DialogDriver::DialogDriver(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &DialogDriver::poll);
    m_timer.start();
}

DialogDriver::~DialogDriver() = default;

void DialogDriver::expect(const Handler &handler)
{
    m_handlers.append(handler);
}

void DialogDriver::expectClick(const QString &buttonTextOrName)
{
    expect([buttonTextOrName](QWidget *dialog) { clickButton(dialog, buttonTextOrName); });
}

void DialogDriver::leaveAlone(QWidget *dialog)
{
    m_leftAlone.append(dialog);
}

int DialogDriver::unexpectedCount() const
{
    int n = 0;
    for (const Seen &s : m_seen)
        n += s.expected ? 0 : 1;
    return n;
}

void DialogDriver::poll()
{
    QWidget *w = QApplication::activePopupWidget();
    if (!w)
        w = QApplication::activeModalWidget();
    // Every dialog still open counts as handled: when a nested dialog closes, its parent
    // becomes the active modal widget again and must not be taken for a new one. A dialog
    // that has been hidden is forgotten, so that one shown again is answered again.
    m_handled.removeIf([](const QPointer<QWidget> &h) { return !h || !h->isVisible(); });
    const bool leftToRun = !m_answerProgress && qobject_cast<QProgressDialog *>(w);
    if (!w || !w->isVisible() || m_handled.contains(w) || m_leftAlone.contains(w) || leftToRun)
        return;
    m_handled.append(w);

    Seen s;
    s.className = QString::fromLatin1(w->metaObject()->className());
    s.objectName = w->objectName();
    s.title = w->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        s.text = box->text();
        s.informativeText = box->informativeText();
    }
    s.expected = !m_handlers.isEmpty();
    m_seen.append(s);

    if (s.expected) {
        // Run the handler from a fresh event so that it may open further dialogs.
        const Handler handler = m_handlers.takeFirst();
        QPointer<QWidget> target = w;
        QTimer::singleShot(0, this, [handler, target] {
            if (target)
                handler(target);
        });
        return;
    }
    if (auto *menu = qobject_cast<QMenu *>(w))
        menu->close();
    else if (auto *dialog = qobject_cast<QDialog *>(w))
        dialog->reject();
    else
        w->close();
}

bool DialogDriver::clickButton(QWidget *dialog, const QString &buttonTextOrName)
{
    const auto buttons = dialog->findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons) {
        QString text = b->text();
        text.remove(QLatin1Char('&'));
        if (text == buttonTextOrName || b->objectName() == buttonTextOrName) {
            b->click();
            return true;
        }
    }
    return false;
}

void DialogDriver::acceptFileDialog(QWidget *dialog, const QString &path)
{
    auto *fd = qobject_cast<QFileDialog *>(dialog);
    if (!fd) {
        if (auto *d = qobject_cast<QDialog *>(dialog))
            d->reject();
        return;
    }
    // A folder chooser returns the folder it shows when no entry is typed in; selecting
    // the folder as a file would return its parent.
    if (fd->fileMode() == QFileDialog::Directory)
        fd->setDirectory(path);
    else
        fd->selectFile(path);
    static_cast<QDialog *>(fd)->accept();
}

bool DialogDriver::triggerMenuAction(QWidget *menu, const QString &actionText)
{
    auto *m = qobject_cast<QMenu *>(menu);
    if (!m)
        return false;
    const auto actions = m->actions();
    for (QAction *a : actions) {
        if (a->text() == actionText && !a->isSeparator()) {
            a->trigger();
            m->close();
            return true;
        }
    }
    m->close();
    return false;
}

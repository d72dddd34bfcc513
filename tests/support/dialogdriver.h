#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal dialogs and popup menus a test opens, so that no test hangs on one.
//
// Queue one handler per expected dialog with expect(); the driver polls for
// QApplication::activeModalWidget() (and activePopupWidget() for menus) and runs the next
// handler on each new one. A dialog that appears with no handler queued is recorded as
// unexpected and closed, so the test can fail on unexpectedCount() instead of hanging.
class DialogDriver : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString className;
        QString objectName;
        QString title;
        // For message boxes: text() and informativeText().
        QString text;
        QString informativeText;
        bool expected = false;
    };
    using Handler = std::function<void(QWidget *dialog)>;

    explicit DialogDriver(QObject *parent = nullptr);
    ~DialogDriver() override;

    void expect(const Handler &handler);
    // Queue a handler that clicks the button whose text (mnemonic '&' ignored) or
    // objectName is buttonTextOrName.
    void expectClick(const QString &buttonTextOrName);
    // Progress dialogs are left to run unless a test asks to have them handed to its
    // handlers too (to cancel one, say); whether one appears at all depends on the load.
    void setAnswerProgressDialogs(bool answer) { m_answerProgress = answer; }
    // A modal dialog the test shows and drives itself: without this, a poll that comes
    // before the test's own events (likely on a loaded machine) would close it.
    void leaveAlone(QWidget *dialog);

    const QList<Seen> &seen() const { return m_seen; }
    int unexpectedCount() const;
    int pendingCount() const { return m_handlers.size(); }

    // Helpers for handlers.
    static bool clickButton(QWidget *dialog, const QString &buttonTextOrName);
    // Sets a QFileDialog's selection to path and accepts it.
    static void acceptFileDialog(QWidget *dialog, const QString &path);
    // Triggers the action with the given text in a popup QMenu (closing the menu).
    static bool triggerMenuAction(QWidget *menu, const QString &actionText);

private:
    void poll();

    QTimer m_timer;
    QList<Handler> m_handlers;
    QList<Seen> m_seen;
    QList<QPointer<QWidget>> m_handled;
    QList<QPointer<QWidget>> m_leftAlone;
    bool m_answerProgress = false;
};

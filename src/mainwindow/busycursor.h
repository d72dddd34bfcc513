#pragma once

#include <QGuiApplication>

// The wait cursor for the life of the object when armed. Work the user could take for a hang
// (a long decode) arms it; quick work does not, so that the cursor does not flicker on every
// step. Destruction restores the cursor on every path out of the scope.
class BusyCursor
{
public:
    explicit BusyCursor(bool armed) : m_armed(armed)
    {
        if (m_armed)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_armed)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_armed;
};

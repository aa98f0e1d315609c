// A timer, off when made, calling its handler every Interval milliseconds while enabled. Ticks that fall due
// while the thread is busy collapse into one.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class TTimer {
public:
    explicit TTimer(QObject* owner);

    bool Enabled() const { return m_enabled; }
    // Turning it on starts the period anew; setting the present value changes nothing.
    void SetEnabled(bool enabled);
    int Interval() const { return m_interval; }
    void SetInterval(int milliseconds);

    std::function<void()> OnTimer;

private:
    void Update();

    QTimer* m_timer;
    bool m_enabled { false };
    int m_interval { 1000 };
};

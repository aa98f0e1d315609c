/*
 * Drives a QTimer whose timeouts reach OnTimer through the application's HandleEvent; a changed
 * setting in either setter restarts the period through Update.
 */
#include "window/vcl/Timer.h"

#include "platform/Exceptions.h"
#include "window/vcl/Application.h"

TTimer::TTimer(QObject* owner) : m_timer(new QTimer(owner))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { Application->HandleEvent(OnTimer); });
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Update();
}

void TTimer::SetInterval(int milliseconds)
{
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    Update();
}

void TTimer::Update()
{
    m_timer->stop();
    // QTimer would fire a zero interval on every event loop pass; here it stays stopped, though
    // Enabled() can still return true.
    if (!m_enabled || m_interval <= 0)
        return;
    m_timer->start(m_interval);
    if (!m_timer->isActive())
        throw Exception("Not enough timers available");
}

// The rotation timer: off when made, on and off by Enabled, and ticks that fall due while the
// thread is busy collapse into one.
#include "platform/Exceptions.h"
#include "window/vcl/Application.h"
#include "window/vcl/Timer.h"

#include "testing/QtTestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Handles events until the condition holds or a generous bound passes.
template <class Condition>
bool ProcessEventsUntil(Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

// A timer of 10 ms that counts its ticks.
class Timer : public ::testing::Test {
protected:
    Timer()
    {
        TestApplication();
        timer.OnTimer = [this] { ++ticks; };
        timer.SetInterval(10);
    }

    QObject owner;
    TTimer timer { &owner };
    int ticks = 0;
};

// Whether a timer is silent is seen against a second timer of the same period that runs: once
// that one has ticked three times, the first would have ticked too.
TEST_F(Timer, TicksOnlyWhileEnabled)
{
    TTimer clock { &owner };
    int clockTicks = 0;
    clock.OnTimer = [&] { ++clockTicks; };
    clock.SetInterval(10);
    clock.SetEnabled(true);
    auto threeClockTicks = [&] {
        const int until = clockTicks + 3;
        return ProcessEventsUntil([&] { return clockTicks >= until; });
    };

    EXPECT_FALSE(timer.Enabled());
    EXPECT_TRUE(threeClockTicks());
    EXPECT_EQ(ticks, 0);

    timer.SetEnabled(true);
    EXPECT_TRUE(ProcessEventsUntil([&] { return ticks >= 2; }));

    timer.SetEnabled(false);
    int stopped = ticks;
    EXPECT_TRUE(threeClockTicks());
    EXPECT_EQ(ticks, stopped);
}

TEST_F(Timer, TicksMissedWhileBusyCollapseIntoOne)
{
    timer.SetEnabled(true);
    // Ten periods pass while the thread is busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 1);
}

TEST_F(Timer, AFailingTickGoesToTheErrorReportAndTheTimerRunsOn)
{
    std::vector<std::string> reports;
    TestApplication().SetErrorReport([&](const std::string& message, const std::string&) { reports.push_back(message); });
    timer.OnTimer = [] { throw Exception("tick failed"); };
    timer.SetEnabled(true);
    EXPECT_TRUE(ProcessEventsUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reports.front(), "tick failed.");
    EXPECT_TRUE(timer.Enabled());
}

}

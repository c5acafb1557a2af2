#include "app/view/window_timers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <map>

namespace {

class TimedObject : public QObject {
public:
    TimedObject() : timers(this) {}
    WindowTimers timers;
    std::map<int, int> fired;
    int foreign = 0;

protected:
    void timerEvent(QTimerEvent* event) override {
        const int id = timers.id_of(event->timerId());
        if (id == 0)
            ++foreign;
        else
            ++fired[id];
    }
};

// Delivers timer events until `done` or the time limit; the limit only bounds
// a failing test.
template <typename Done>
void pump_until(Done done, int limit_ms = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(WindowTimers, EachIdFiresAsItselfAndStops) {
    TimedObject object;
    object.timers.start(1, 0);
    object.timers.start(5, 0);
    EXPECT_TRUE(object.timers.is_active(1));
    EXPECT_TRUE(object.timers.is_active(5));
    EXPECT_FALSE(object.timers.is_active(2));
    pump_until([&] { return object.fired[1] >= 2 && object.fired[5] >= 2; });
    EXPECT_GE(object.fired[1], 2);
    EXPECT_GE(object.fired[5], 2);
    EXPECT_EQ(object.foreign, 0);

    object.timers.stop(1);
    object.timers.stop(3);  // never started: nothing happens
    EXPECT_FALSE(object.timers.is_active(1));
    const int fired_before = object.fired[1];
    pump_until([&] { return object.fired[5] >= fired_before + 3; });
    EXPECT_EQ(object.fired[1], fired_before);

    object.timers.stop_all();
    EXPECT_FALSE(object.timers.is_active(5));
}

TEST(WindowTimers, StartingARunningIdRestartsItWithTheNewInterval) {
    TimedObject object;
    object.timers.start(2, 0);
    // Restarted before it could fire: the zero interval is gone, so it stays
    // silent while another timer fires many times.
    object.timers.start(2, 60000);
    object.timers.start(6, 0);
    pump_until([&] { return object.fired[6] >= 5; });
    EXPECT_GE(object.fired[6], 5);
    EXPECT_EQ(object.fired[2], 0);
    EXPECT_TRUE(object.timers.is_active(2));

    // And the other way round: a long timer restarted short fires.
    object.timers.start(2, 0);
    pump_until([&] { return object.fired[2] >= 1; });
    EXPECT_GE(object.fired[2], 1);
    EXPECT_EQ(object.foreign, 0);
}

TEST(WindowTimers, UnknownQtTimerIdsAreNotOurs) {
    TimedObject object;
    EXPECT_EQ(object.timers.id_of(12345), 0);
    object.timers.start(4, 1000);
    object.timers.stop(4);
    EXPECT_EQ(object.timers.id_of(0), 0);
}

}  // namespace

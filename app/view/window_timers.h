#pragma once

// Timers by number, as windows keep them: each id has one QBasicTimer, and
// starting an id that runs already restarts it with the new interval. The
// owner's timerEvent asks id_of() which of its ids fired.

#include <QBasicTimer>
#include <QObject>

#include <map>

class WindowTimers {
public:
    explicit WindowTimers(QObject* owner) : owner(owner) {}

    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;

    // Starts or restarts timer `id`; an interval below 0 counts as 0.
    void start(int id, int interval_ms);
    // Stopping an id that does not run does nothing.
    void stop(int id);
    void stop_all();
    bool is_active(int id) const;

    // The id whose QBasicTimer has the Qt timer id, or 0 when none of ours has it.
    int id_of(int qt_timer_id) const;

private:
    QObject* owner;
    std::map<int, QBasicTimer> timers;
};

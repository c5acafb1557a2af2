#include "app/view/window_timers.h"

#include <algorithm>

void WindowTimers::start(int id, int interval_ms) {
    // QBasicTimer::start stops a running timer first, so a restart never
    // leaves two Qt timers for one id.
    timers[id].start(std::max(interval_ms, 0), owner);
}

void WindowTimers::stop(int id) {
    const auto found = timers.find(id);
    if (found != timers.end()) found->second.stop();
}

void WindowTimers::stop_all() {
    for (auto& entry : timers) entry.second.stop();
}

bool WindowTimers::is_active(int id) const {
    const auto found = timers.find(id);
    return found != timers.end() && found->second.isActive();
}

int WindowTimers::id_of(int qt_timer_id) const {
    for (const auto& [id, timer] : timers) {
        if (timer.isActive() && timer.timerId() == qt_timer_id) return id;
    }
    return 0;
}

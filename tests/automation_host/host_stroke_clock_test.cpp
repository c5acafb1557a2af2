// Scripted strokes on the real drawing view (Qt's offscreen platform): their
// sample times come from the script alone, never from the wall clock, and a
// polyline drawn with `stroke` passes through its corners.

#include "tests/automation_host/host_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = CDrawmereView::Clock;

struct Script {
    const char* name;
    std::vector<const char*> lines;
    std::vector<double> times;  // of every sample after the press (at 0), release included
};

// A 3-4-5 step of 25 px takes 100 ms; a release where the pen already is, 1 ms.
const Script scripts[] = {
    {"stroke", {"stroke 100 100 130 140 130 190 --steps 2"}, {0.1, 0.2, 0.3, 0.4, 0.401}},
    {"pointer drag", {"pointer drag 100 100 130 140 --steps 2"}, {0.1, 0.2, 0.201}},
    {"down, moves, up",
     {"pointer down 50 60", "pointer move 80 100", "pointer move 80 100", "pointer up 83 104"},
     {0.2, 0.201, 0.221, 0.222}},
};

class HostStrokeClockTest : public host_testing::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        if (HasFatalFailure()) return;
        view = host.active_view();
        // Every sample the view is fed after the press, in order.
        const auto extend = view->operations.extend_stroke;
        view->operations.extend_stroke = [this, extend](const tarnwick::PointerSample& sample) {
            fed.push_back(sample);
            extend(sample);
        };
        const auto end = view->operations.end_stroke;
        view->operations.end_stroke = [this, end](const tarnwick::PointerSample& sample) {
            fed.push_back(sample);
            end(sample);
        };
    }

    // A steady clock that jumps 0 to 50 ms, differently for each seed, at
    // every reading: a machine of erratic speed.
    void erratic_clock(unsigned seed) {
        random.seed(seed);
        now = Clock::time_point{} + std::chrono::hours(1);
        view->set_steady_clock([this] {
            now += std::chrono::microseconds(std::uniform_int_distribution<int>(0, 50000)(random));
            return now;
        });
    }

    // Runs the script on a new drawing with the wall clock of `seed`; between
    // requests the clock jumps by up to 2 s and the live-stroke tick fires as
    // its timer would. The spans of the stroke it drew.
    std::vector<tarnwick::StrokeSpan> run(const Script& script, unsigned seed) {
        result("new");
        erratic_clock(seed);
        fed.clear();
        for (const char* line : script.lines) {
            result(line);
            if (view->live_stroke) {
                EXPECT_FALSE(view->window_timers().is_active(timer_live_stroke))
                    << "no live-stroke tick for a scripted stroke";
                now +=
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2000)(random));
                view->live_stroke_tick();
            }
        }
        EXPECT_FALSE(view->live_stroke);
        EXPECT_EQ(doc->document->strokes.size(), 1u);
        return doc->document->strokes.empty() ? std::vector<tarnwick::StrokeSpan>{}
                                              : doc->document->strokes.front().spans;
    }

    CDrawmereView* view = nullptr;
    std::vector<tarnwick::PointerSample> fed;
    std::mt19937 random;
    Clock::time_point now;
};

bool same_spans(const std::vector<tarnwick::StrokeSpan>& a,
                const std::vector<tarnwick::StrokeSpan>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.p0 == y.p0 && x.p1 == y.p1 && x.r0 == y.r0 && x.r1 == y.r1 &&
               x.opacity == y.opacity && x.hardness == y.hardness && x.angle_deg == y.angle_deg;
    });
}

// With the default (time-based) stabiliser, a scripted stroke, drag or
// sequence of requests gets the same sample times, hence the same spans,
// however the wall clock runs and however long the script pauses.
TEST_F(HostStrokeClockTest, SampleTimesComeFromTheScriptAlone) {
    ASSERT_EQ(doc->tool_settings.stabiliser_mode, StabiliserMode::ema);
    ASSERT_GT(doc->tool_settings.stabiliser, 0.0);
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        const std::vector<tarnwick::StrokeSpan> first = run(script, 1);
        const std::vector<tarnwick::PointerSample> first_fed = fed;
        ASSERT_EQ(first_fed.size(), script.times.size());
        for (size_t i = 0; i < first_fed.size(); ++i) {
            EXPECT_NEAR(first_fed[i].t, script.times[i], 1e-12) << "sample " << i + 1;
        }
        const std::vector<tarnwick::StrokeSpan> second = run(script, 2);
        ASSERT_EQ(fed.size(), first_fed.size());
        for (size_t i = 0; i < fed.size(); ++i) EXPECT_EQ(fed[i].t, first_fed[i].t);
        EXPECT_FALSE(first.empty());
        EXPECT_TRUE(same_spans(first, second));
    }
}

double segment_distance(tarnwick::Vec2 p, tarnwick::Vec2 a, tarnwick::Vec2 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    const double t =
        length > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// The zigzag that used to come out as a nearly straight line: its centre
// line passes near every corner, with any number of steps.
TEST_F(HostStrokeClockTest, AZigzagPassesThroughItsCorners) {
    struct Case {
        double stabiliser, smoothing, within_px;
    };
    const Case cases[] = {{0.1, 0.05, 8.0}, {0.0, 0.0, 2.0}};
    const QPoint corners[] = {{200, 320}, {300, 200}, {400, 320}};
    for (const Case& c : cases) {
        for (const int steps : {1, 6, 30, 600}) {
            SCOPED_TRACE(testing::Message() << "stabiliser " << c.stabiliser << " smoothing "
                                            << c.smoothing << " steps " << steps);
            result("new");
            result("view set 0 0 1");
            result("brush stabiliser " + std::to_string(c.stabiliser));
            result("brush smoothing " + std::to_string(c.smoothing));
            result("stroke 100 200 200 320 300 200 400 320 500 200 --steps " +
                   std::to_string(steps));
            ASSERT_EQ(doc->document->strokes.size(), 1u);
            const std::vector<tarnwick::StrokeSpan>& spans = doc->document->strokes.front().spans;
            for (const QPoint corner : corners) {
                const tarnwick::Vec2 at = view->client_to_world(QPointF(corner));
                double nearest = INFINITY;
                for (const tarnwick::StrokeSpan& span : spans) {
                    nearest = std::min(nearest, segment_distance(at, span.p0, span.p1));
                }
                EXPECT_LE(nearest, c.within_px) << corner.x() << ", " << corner.y();
            }
        }
    }
}

}  // namespace

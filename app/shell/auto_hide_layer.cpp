/*
 * Pins docked panes away in groups and lends the content of one pane at a time to a shared sheet,
 * while the pane itself stays hidden in the frame's layout. A strip's callbacks lead to show_pane,
 * through the show timer when a tab is pointed at, directly when it is clicked. A polling timer
 * then runs check_leave until keeps_out has been false long enough, and slide_in returns the
 * content once the animation ends. An event filter re-places the sheet and ends the hiding of
 * panes closed or shown by other means. Content goes back to its pane before its group is dropped.
 */
#include "app/shell/auto_hide_layer.h"

#include "app/shell/auto_hide_panel.h"
#include "app/shell/auto_hide_strip.h"
#include "app/shell/dock_arrangement.h"
#include "app/view/dpi_provider.h"

#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QMainWindow>
#include <QSettings>
#include <QTimerEvent>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// How often the pane that is out looks where the pointer and the focus are.
constexpr int leave_check_ms = 50;

const QString profile_group = QStringLiteral("Workspace/AutoHide");

// The global rectangle `widget` shows in, empty when it is not shown.
QRect global_rect(const QWidget* widget) {
    // An empty rectangle contains no point, so callers can test a hidden or missing widget against
    // the pointer without a check of their own.
    if (!widget || !widget->isVisible()) return {};
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace

// The sheet has to exist before update_strips or the event filter runs, since both read it. That
// is why the filter goes on the frame last.
AutoHideLayer::AutoHideLayer(QMainWindow& frame, PaneCaptionHost& captions) : frame(frame) {
    for (const DockSide side : all_dock_sides) {
        auto* strip = new AutoHideStrip(side, &frame);
        strip->on_pointed = [this](QDockWidget& pane) { pointed(pane); };
        strip->on_left = [this](QDockWidget& pane) { left_tab(pane); };
        strip->on_clicked = [this](QDockWidget& pane) { show_pane(pane, true); };
        strips[index_of(side)] = strip;
        bars[index_of(side)] = add_auto_hide_bar(frame, *strip);
    }
    sheet = new AutoHidePanel(frame, captions);
    sheet->on_splitter_dragged = [this](int extent) { resize_out_pane(extent); };
    frame.installEventFilter(this);
}

AutoHideLayer::~AutoHideLayer() {
    // The pane that is out takes its content back; the strips, which the
    // frame deletes later, call nothing any more.
    show_timer.stop();
    // Both timers stop first, so neither can start a slide while the content is being returned.
    leave_timer.stop();
    sheet->hide_now();
    give_back_content();
    for (AutoHideStrip* strip : strips) {
        strip->on_pointed = nullptr;
        strip->on_left = nullptr;
        strip->on_clicked = nullptr;
    }
}

// Needed for each pane that may be pinned: without the filter its closing or showing goes
// unnoticed and its tab stays in the strip. Panes in no group are ignored by the filter, so a pane
// can be watched from the start.
void AutoHideLayer::watch(QDockWidget& pane) {
    pane.installEventFilter(this);
}

// The pointer goes into the groups vector, so it is good only until a group is added or erased.
AutoHideLayer::Group* AutoHideLayer::group_of(const QDockWidget* pane) {
    for (Group& group : groups) {
        for (const QPointer<QDockWidget>& member : group.panes) {
            if (member == pane) return &group;
        }
    }
    return nullptr;
}

const AutoHideLayer::Group* AutoHideLayer::group_of(const QDockWidget* pane) const {
    return const_cast<AutoHideLayer*>(this)->group_of(pane);
}

bool AutoHideLayer::is_auto_hidden(const QDockWidget& pane) const {
    return group_of(&pane) != nullptr;
}

std::optional<DockSide> AutoHideLayer::side_of(const QDockWidget& pane) const {
    const Group* group = group_of(&pane);
    if (!group) return std::nullopt;
    return group->side;
}

int AutoHideLayer::frame_dpi() const {
    return get_window_dpi(window_handle(&frame));
}

// Scales the stored extent to the frame's present resolution: 200 pixels stored at 96 dpi become
// 200 * 144 / 96 = 300 at 144 dpi. The stored pair stays as it is, so repeated moves between
// screens add up no rounding errors.
int AutoHideLayer::extent_now(const Group& group) const {
    const double scaled = static_cast<double>(group.extent) * frame_dpi() / group.extent_dpi;
    return std::max(1, static_cast<int>(std::lround(scaled)));
}

// Gives 0 for a pane that is not hiding automatically; one that is gets at least 1 from
// extent_now.
int AutoHideLayer::extent_of(const QDockWidget& pane) const {
    const Group* group = group_of(&pane);
    return group ? extent_now(*group) : 0;
}

std::vector<std::vector<QDockWidget*>> AutoHideLayer::groups_on(DockSide side) const {
    std::vector<std::vector<QDockWidget*>> found;
    for (const Group& group : groups) {
        if (group.side != side) continue;
        std::vector<QDockWidget*>& panes = found.emplace_back();
        for (const QPointer<QDockWidget>& pane : group.panes) {
            // A pane deleted since it was pinned leaves a null pointer in its group and is passed
            // over here.
            if (pane) panes.push_back(pane);
        }
    }
    return found;
}

// Side and extent are read while the pane is still docked, because its geometry stands for its
// docked size only until it is hidden.
bool AutoHideLayer::pin(QDockWidget& pane) {
    if (is_auto_hidden(pane) || !shown_docked(frame, pane)) return false;
    const std::optional<DockSide> side = dock_side_of(frame.dockWidgetArea(&pane));
    if (!side) return false;
    Group group;
    group.side = *side;
    group.extent = extent_in(across_orientation(*side), pane.geometry());
    group.extent_dpi = frame_dpi();
    // The panes shown with it go along; panes closed in its group stay closed.
    for (QDockWidget* member : tab_group_of(frame, pane)) {
        if (!member->isHidden()) group.panes.emplace_back(member);
    }
    // add_group takes the group by move, so the members are copied first for the loop that hides
    // them.
    const std::vector<QPointer<QDockWidget>> members = group.panes;
    add_group(std::move(group));
    for (const QPointer<QDockWidget>& member : members) member->hide();
    return true;
}

void AutoHideLayer::add_group(Group group) {
    groups.push_back(std::move(group));
    update_strips();
}

// Works on the group as a whole: whichever member is named, all its panes are docked and the named
// one is raised.
void AutoHideLayer::unpin(QDockWidget& pane) {
    Group* group = group_of(&pane);
    if (!group) return;
    // A copy, since the group is erased from the vector before its panes are shown and its extent
    // is used.
    const Group taken = *group;
    // Docked by the pin of the slid-out pane while the focus is in it, the
    // pane keeps the focus: what is typed next goes on into it.
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (!focus || !sheet->isAncestorOf(focus)) focus = nullptr;
    // The content must be back in its pane before the pane is shown, or the pane would dock empty.
    if (sheet->pane() && group_of(sheet->pane()) == group) put_away_now();
    // Erased before the panes are shown: the Show event would otherwise find the pane still in a
    // group and call leave_group while this loop runs.
    std::erase_if(groups, [&](const Group& other) { return &other == group; });
    update_strips();
    for (const QPointer<QDockWidget>& member : taken.panes) {
        if (member) member->show();
    }
    pane.raise();
    // Back at the size it had, at the frame's scale now.
    const Qt::Orientation across = across_orientation(taken.side);
    if (shown_docked(frame, pane) || !pane.isHidden())
        frame.resizeDocks({&pane}, {extent_now(taken)}, across);
    if (focus && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
}

void AutoHideLayer::leave_group(QDockWidget& pane) {
    Group* group = group_of(&pane);
    if (!group) return;
    // Done while the pane is still in its group, and also when the sheet is only sliding back,
    // because it holds the content until it is in.
    if (sheet->pane() == &pane) put_away_now();
    std::erase_if(group->panes,
                  [&](const QPointer<QDockWidget>& member) { return member == &pane || !member; });
    // The last pane to leave takes its group with it. The group pointer from above must not be
    // used after this.
    std::erase_if(groups, [](const Group& other) { return other.panes.empty(); });
    update_strips();
}

// Has to follow each change to the groups, as the strips keep what they were last given. A side
// without groups hides its bar, which leaves its room to the frame.
void AutoHideLayer::update_strips() {
    for (const DockSide side : all_dock_sides) {
        const std::vector<std::vector<QDockWidget*>> on_side = groups_on(side);
        AutoHideStrip* strip = strips[index_of(side)];
        strip->set_groups(on_side);
        strip->set_out_pane(sheet->is_out() ? sheet->pane() : nullptr);
        bars[index_of(side)]->setVisible(!on_side.empty());
    }
}

// The sheet is wider than the pane by the splitter. With an extent of 300 and a splitter of 6 it
// takes 306 pixels, but only 250 if the region is 250 across. The inner max keeps the upper bound
// of the clamp from falling below the lower one.
QRect AutoHideLayer::place_for(const Group& group) const {
    const QRect region = docking_region(frame);
    const int room = extent_in(across_orientation(group.side), region);
    const int extent = extent_now(group) + sheet->splitter_extent();
    return edge_strip(region, group.side, std::clamp(extent, 1, std::max(1, room)));
}

void AutoHideLayer::resize_out_pane(int extent) {
    QDockWidget* pane = sheet->pane();
    Group* group = group_of(pane);
    if (!group || !sheet->is_out()) return;
    const Qt::Orientation across = across_orientation(group->side);
    // The pane is hidden and its content sits in the sheet, so the content's own minimum hint is
    // asked for as well and the larger of the two counts.
    int least = std::max(1, extent_in(across, pane->minimumSize()));
    if (const QWidget* content = sheet->content())
        least = std::max(least, extent_in(across, content->minimumSizeHint()));
    const int room = extent_in(across, docking_region(frame)) - sheet->splitter_extent();
    // Kept at the frame's scale now, as a pane pinned away at it would be.
    group->extent = std::clamp(extent, least, std::max(least, room));
    group->extent_dpi = frame_dpi();
    sheet->set_place(place_for(*group));
}

void AutoHideLayer::show_pane(QDockWidget& pane, bool activate) {
    // Dropped first, so that a click during the pointing delay does not lead to a second showing
    // when the timer fires.
    show_timer.stop();
    pending = nullptr;
    const Group* group = group_of(&pane);
    if (!group) return;
    // A pane that is already out skips the slide and only gets its leave check restarted and, on a
    // click, the focus. One that is sliding back counts as not out and is sent out again.
    if (sheet->pane() != &pane || !sheet->is_out()) {
        if (sheet->pane() && sheet->pane() != &pane) {
            // Another pane is out: it goes at once, and this one comes.
            sheet->hide_now();
            give_back_content();
        }
        // While this pane slides back, the sheet still holds its content, so it is taken from
        // there and not from the pane.
        QWidget* content =
            sheet->pane() == &pane && sheet->content() ? sheet->content() : pane.widget();
        if (!content) return;
        sheet->slide_out(pane, *content, group->side, place_for(*group));
        strips[index_of(group->side)]->set_out_pane(&pane);
    }
    // Forgets the time the pointer was away, so the hide delay counts from nothing for this
    // showing.
    away.invalidate();
    leave_timer.start(leave_check_ms, this);
    if (activate) {
        if (QWidget* content = sheet->content()) content->setFocus(Qt::MouseFocusReason);
    }
}

// May be called again without harm: take_content leaves null behind, and the second call stops at
// the check. setWidget makes the pane the content's parent again.
void AutoHideLayer::give_back_content() {
    QDockWidget* pane = sheet->pane();
    QWidget* content = sheet->take_content();
    for (AutoHideStrip* strip : strips) strip->set_out_pane(nullptr);
    if (!pane || !content) return;
    // Marks Show events that arrive during setWidget as this class's own, so the event filter does
    // not take them for the pane being docked again.
    giving_back = true;
    pane->setWidget(content);
    giving_back = false;
}

void AutoHideLayer::slide_in() {
    leave_timer.stop();
    away.invalidate();
    for (AutoHideStrip* strip : strips) strip->set_out_pane(nullptr);
    // The content stays on the sheet during the animation and is returned by the callback. If
    // show_pane sends the same pane out before that, slide_out drops the callback.
    sheet->slide_in([this] { give_back_content(); });
}

void AutoHideLayer::put_away_now() {
    leave_timer.stop();
    away.invalidate();
    sheet->hide_now();
    give_back_content();
}

// The sheet remembers its last pane after it has gone in, so is_out is asked first.
QDockWidget* AutoHideLayer::out_pane() const {
    return sheet->is_out() ? sheet->pane() : nullptr;
}

void AutoHideLayer::pointed(QDockWidget& pane) {
    // The pane that is out needs no second showing, but one sliding back does, and passes this
    // test.
    if (sheet->is_out() && sheet->pane() == &pane) return;
    pending = &pane;
    show_timer.start(show_delay_ms, this);
}

void AutoHideLayer::left_tab(QDockWidget& pane) {
    // Only the tab that is waiting cancels the delay: a late leave from the previous tab must not
    // stop the timer of the next.
    if (pending == &pane) {
        show_timer.stop();
        pending = nullptr;
    }
}

bool AutoHideLayer::keeps_out() const {
    const QPoint pointer = QCursor::pos();
    if (global_rect(sheet).contains(pointer)) return true;
    if (const QDockWidget* pane = sheet->pane()) {
        for (const AutoHideStrip* strip : strips) {
            if (global_rect(strip->tab_of(pane)).contains(pointer)) return true;
        }
    }
    const QWidget* focus = QApplication::focusWidget();
    if (focus && sheet->isAncestorOf(focus)) return true;
    // A menu or a dialog opened from the pane, or a drag that began in it.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return true;
    // Any held button counts, wherever it was pressed, so a splitter drag that runs ahead of the
    // sheet does not let it slide away.
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

void AutoHideLayer::check_leave() {
    if (!sheet->is_out()) {
        leave_timer.stop();
        return;
    }
    if (keeps_out()) {
        away.invalidate();
        return;
    }
    // The first check that finds nothing to keep the pane out only starts the clock, and later
    // ones compare it. With checks every 50 ms and a delay of 600 ms, the pane goes at the first
    // check 600 ms or more after that, unless keeps_out turns true in between and resets the
    // clock.
    if (!away.isValid()) {
        away.start();
        return;
    }
    if (away.elapsed() >= hide_delay_ms) slide_in();
}

void AutoHideLayer::timerEvent(QTimerEvent* event) {
    if (event->timerId() == show_timer.timerId()) {
        // A QBasicTimer repeats until it is stopped, and this one is meant to fire once.
        show_timer.stop();
        if (QDockWidget* pane = pending) show_pane(*pane, false);
        return;
    }
    if (event->timerId() == leave_timer.timerId()) {
        check_leave();
        return;
    }
    if (event->timerId() == relayout_timer.timerId()) {
        relayout_timer.stop();
        if (const Group* group = group_of(sheet->pane()); group && !sheet->isHidden())
            sheet->set_place(place_for(*group));
        return;
    }
    QObject::timerEvent(event);
}

// Returns false on each path, so the frame and the panes still handle their events themselves.
bool AutoHideLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &frame) {
        switch (event->type()) {
            case QEvent::ScreenChangeInternal:
                // The strips take the new scale's sizes.
                for (AutoHideStrip* strip : strips) strip->relayout();
                [[fallthrough]];
            case QEvent::Resize:
            case QEvent::LayoutRequest:
                // Once the frame has laid itself out.
                if (!sheet->isHidden()) relayout_timer.start(0, this);
                break;
            default:
                break;
        }
        return false;
    }
    auto* pane = qobject_cast<QDockWidget*>(watched);
    if (!pane || !is_auto_hidden(*pane)) return false;
    switch (event->type()) {
        case QEvent::Close:
            // Closed from its caption or a menu: it stays closed, and docks
            // where it was when it is shown again.
            leave_group(*pane);
            break;
        case QEvent::Show:
            // Shown by something else than its tab: it is docked again.
            if (!giving_back) leave_group(*pane);
            break;
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
            // Tab widths depend on titles and icons, and a strip is not told which of its panes
            // changed.
            for (AutoHideStrip* strip : strips) strip->relayout();
            break;
        default:
            break;
    }
    return false;
}

void AutoHideLayer::save(QSettings& profile, int layout_dpi) const {
    // The old entries go first, or panes docked since the last save would be pinned again by
    // restore.
    profile.remove(profile_group);
    int group_number = 0;
    for (const Group& group : groups) {
        int order = 0;
        // Converted to the resolution the caller saves at: 250 pixels at 96 dpi are written as 375
        // for a layout_dpi of 144.
        const double extent = static_cast<double>(group.extent) * layout_dpi / group.extent_dpi;
        for (const QPointer<QDockWidget>& pane : group.panes) {
            // restore finds panes by object name, so one without a name could not be matched
            // again.
            if (!pane || pane->objectName().isEmpty()) continue;
            const QString key = profile_group + QLatin1Char('/') + pane->objectName();
            profile.setValue(key + QStringLiteral("/Side"), dock_side_name(group.side));
            profile.setValue(key + QStringLiteral("/Group"), group_number);
            profile.setValue(key + QStringLiteral("/Order"), order++);
            profile.setValue(key + QStringLiteral("/Extent"),
                             std::max(1, static_cast<int>(std::lround(extent))));
        }
        ++group_number;
    }
}

void AutoHideLayer::restore(QSettings& profile, int saved_dpi) {
    // Comes before the groups are cleared, so that content on the sheet is back in its pane when
    // the panes are pinned anew.
    put_away_now();
    groups.clear();
    for (const DockSide side : all_dock_sides)
        keep_auto_hide_bar_in_place(frame, *bars[index_of(side)], side);
    struct Entry {
        int group;
        int order;
        DockSide side;
        int extent;
        QDockWidget* pane;
    };
    std::vector<Entry> entries;
    profile.beginGroup(profile_group);
    const QStringList names = profile.childGroups();
    for (const QString& name : names) {
        QDockWidget* pane = frame.findChild<QDockWidget*>(name, Qt::FindDirectChildrenOnly);
        // Only a pane with a place in a dock area can be pinned, because unpinning puts it back
        // there.
        if (!pane || pane->isFloating() || frame.dockWidgetArea(pane) == Qt::NoDockWidgetArea)
            continue;
        const std::optional<DockSide> side =
            dock_side_named(profile.value(name + QStringLiteral("/Side")).toString());
        bool group_ok = false;
        bool order_ok = false;
        bool extent_ok = false;
        const int group = profile.value(name + QStringLiteral("/Group")).toInt(&group_ok);
        const int order = profile.value(name + QStringLiteral("/Order")).toInt(&order_ok);
        const int extent = profile.value(name + QStringLiteral("/Extent")).toInt(&extent_ok);
        // A size no screen holds is not a size the pane had.
        if (!side || !group_ok || !order_ok || !extent_ok || extent < 1 || extent > 100000)
            continue;
        entries.push_back({group, order, *side, extent, pane});
    }
    profile.endGroup();
    // Brings each group's panes together in tab order; equal orders keep the sequence in which the
    // profile listed them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.group, a.order) < std::tie(b.group, b.order);
    });
    // Each pass takes one run of equal group numbers: 0, 0, 2 gives a group of two panes and a
    // group of one. Gaps in the numbers do not matter. Side and extent come from the first entry
    // of the run.
    for (size_t first = 0; first < entries.size();) {
        size_t last = first;
        while (last < entries.size() && entries[last].group == entries[first].group) ++last;
        Group group;
        group.side = entries[first].side;
        group.extent = entries[first].extent;
        group.extent_dpi = saved_dpi > 0 ? saved_dpi : 96;
        for (size_t index = first; index < last; ++index) {
            QDockWidget* pane = entries[index].pane;
            group.panes.emplace_back(pane);
            pane->hide();
        }
        groups.push_back(std::move(group));
        first = last;
    }
    update_strips();
}

// The pointer, stroke, wheel and key commands on the active view: the view's
// automation hooks take the pointer input, its key handler the keys.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/virtual_keys.h"
#include "automation_host/agent_host.h"
#include "automation_host/pointer_commands.h"

#include <utility>

namespace {

class ViewPointerTarget : public PointerTarget {
public:
    explicit ViewPointerTarget(CDrawmereView& view) : view(view) {}

    bool pointer_down(double x, double y, double pressure, bool middle) override {
        return view.agent_pointer_down(x, y, pressure, middle);
    }
    bool pointer_move(double x, double y, double pressure) override {
        return view.agent_pointer_move(x, y, pressure);
    }
    bool pointer_up(double x, double y, bool has_point) override {
        return view.agent_pointer_up(x, y, has_point);
    }
    void wheel(double x, double y, double notches) override { view.agent_wheel(x, y, notches); }
    bool key_press(int virtual_key, bool ctrl, bool shift, bool alt) override {
        return view.handle_key(virtual_key, true, ctrl, shift, alt);
    }
    // The view's own Space release: it ends a space pan, and leaves a Space
    // typed into an edited note alone.
    void release_space() override { view.handle_key(VK_SPACE, false, false, false, false); }
    bool press_draws() override {
        const CDrawmereDoc* doc = view.GetDocument();
        if (doc == nullptr) return true;
        const ToolKind tool = doc->tool_settings.tool;
        return tool != ToolKind::arrow && tool != ToolKind::rect && tool != ToolKind::text;
    }

private:
    CDrawmereView& view;
};

}  // namespace

agentdrive::Response AgentHost::run_on_view(const agentdrive::Command& command,
                                            PointerCommand run) {
    CDrawmereView* view = active_view();
    if (!view) return agentdrive::Response::error("state", "no active view");
    ViewPointerTarget target(*view);
    agentdrive::Response response = run(command, target);
    if (!response.ok) return response;
    agentdrive::JsonValue own = std::move(response.result);
    respond_with_state(response, std::move(own));
    return response;
}

#pragma once

// Sees a modal dialog of this process from outside its message loop. The
// editor installs an implementation that reads what its user-interface
// thread publishes about the current modal dialog; it is called from the
// server thread (the request executor) and from the user-interface thread
// (the agent core), so implementations are thread-safe and keep no state
// between calls.

#include <optional>

#include "automation/json_value.h"

namespace agentdrive {

class IModalProbe {
public:
    virtual ~IModalProbe() = default;

    // Whether a modal dialog of this process is up.
    virtual bool modal_present() = 0;
    // The full description of the modal dialog that is up (the dialog
    // command's JSON form, with every name the platform can read), or none.
    virtual std::optional<JsonValue> describe_modal() = 0;
};

}  // namespace agentdrive

/*
 * Keeps one process-wide flag behind a getter and a setter.
 */
#include "app/view/key_state.h"

namespace {

bool space_held = false;

}  // namespace

bool space_key_held() {
    return space_held;
}

void set_space_key_held(bool held) {
    space_held = held;
}

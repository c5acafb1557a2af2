#pragma once

// Keys whose held state the view asks about when a press arrives. The
// application's key filter sees every key press and release first and keeps
// this up to date, also for keys that a text field takes, so that a release
// in a text field cannot leave a key stuck. User-interface thread only.

// Whether Space is held down.
bool space_key_held();
void set_space_key_held(bool held);

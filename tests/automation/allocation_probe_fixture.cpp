// The automation tests measure allocations with the engine tests' probe: this unit builds that
// same probe into the automation test executable.
#include "engine/allocation_probe_fixture.cpp"

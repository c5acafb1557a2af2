// The render tests use the engine tests' allocation probe: its global operator new replacement
// is compiled into this executable as well.
#include "engine/allocation_probe_fixture.cpp"

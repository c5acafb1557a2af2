// Every test executable that uses AllocationProbe replaces the global allocation functions
// itself, so each one compiles the shared definitions once.
#include "support/allocation_probe.cpp"

// This test program's main (it replaces GoogleTest's): see qt_test_main.h.

#include "tests/app/qt_test_main.h"

int main(int argc, char** argv) {
    return run_qt_tests(argc, argv);
}

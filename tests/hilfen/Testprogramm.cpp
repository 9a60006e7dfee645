#include "hilfen/Testhilfen.h"
#include "rahmen/Tueren.h"

// Runs the normal program start with the test-only action table handed over.
int main(int argc, char** argv) {
    return nevlo::programmStarten(argc, argv, nevlo::test::testAktionen());
}

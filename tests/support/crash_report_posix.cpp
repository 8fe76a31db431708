#include "support/crash_report.h"

// A crashed program ends by its signal, which the test runner reports.
void reportCrashes() {}

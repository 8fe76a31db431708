#pragma once

// From now on a crash of the test program ends it at once with a report on standard error: the
// exception, where it happened and the return addresses on the crashing thread's stack, each as
// a module and an offset (for addr2line). Under Wine a crash would otherwise start Wine's
// debugger, which can hang on the crashed program's own locks until the test's time-out. Where
// the system's own end of a crashed program reports enough, it does nothing.
void reportCrashes();

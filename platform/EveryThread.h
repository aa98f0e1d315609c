// Runs an action on every thread of the process, for what the kernel keeps per thread and offers
// no call to set for the whole process at once (no_new_privs, a Landlock domain).
#pragma once

#include <chrono>

// The action returns 0 or an error number. On every other thread it runs inside a signal
// handler, so it may make async-signal-safe calls only; threads that start meanwhile get it too,
// and the calling thread runs it last. 0 when every thread ran it and succeeded; otherwise the
// first error, or ETIMEDOUT when a thread did not run it within the limit (one that blocks the
// signal never does).
int RunOnEveryThread(int (*action)(int argument), int argument, std::chrono::milliseconds limit);

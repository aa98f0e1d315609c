// Runs an action on every thread of the process, for what the kernel keeps per thread and offers
// no call to set for the whole process at once (no_new_privs, a Landlock domain). It broadcasts a
// signal as glibc does to make setuid(2) hold for every thread; Landlock 8 (Linux 7.0) does the
// same in the kernel, with landlock_restrict_self's LANDLOCK_RESTRICT_SELF_TSYNC.
#pragma once

#include <chrono>

// The action returns 0 or an error number. On every other thread it runs inside a signal
// handler, so it may make async-signal-safe calls only; threads that start meanwhile get it too,
// and the calling thread runs it last. 0 when every thread ran it and succeeded; otherwise the
// first error, or ETIMEDOUT when a thread did not run it within the limit (one that blocks the
// signal never does). It returns once no thread is running the action any more.
int RunOnEveryThread(int (*action)(int argument), int argument, std::chrono::milliseconds limit);

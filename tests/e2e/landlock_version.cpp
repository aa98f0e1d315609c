// Makes the program see another kernel's Landlock: loaded with LD_PRELOAD, it answers the
// program's question for the version with LANDLOCK_VERSION, and with 0 makes every Landlock call
// fail with ENOSYS, as on a kernel without it. The program's other system calls go through.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include <dlfcn.h>
#include <linux/landlock.h>
#include <sys/syscall.h>

// Six arguments are taken, as glibc's syscall() takes them, whether or not the caller passed six
// (Qt's futex calls do): a sixth that was not passed is read from the caller's stack, which
// AddressSanitizer would take for a fault.
extern "C" __attribute__((no_sanitize("address"))) long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (long& argument : arguments)
        argument = va_arg(list, long);
    va_end(list);

    const char* version = std::getenv("LANDLOCK_VERSION");
    const bool landlock = number == SYS_landlock_create_ruleset || number == SYS_landlock_add_rule
        || number == SYS_landlock_restrict_self;
    if (version && landlock) {
        const long faked = std::atol(version);
        if (faked == 0) {
            errno = ENOSYS;
            return -1;
        }
        if (number == SYS_landlock_create_ruleset && arguments[0] == 0 && arguments[2] == LANDLOCK_CREATE_RULESET_VERSION)
            return faked;
    }
    using Syscall = long (*)(long, ...);
    static const auto real = reinterpret_cast<Syscall>(::dlsym(RTLD_NEXT, "syscall"));
    return real(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}

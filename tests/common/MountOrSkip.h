#pragma once
// Tests that mount a small file system (a full disk, a read-only folder) need
// the right to mount. Without it (not root, or root without the capability in
// a container) the test cannot apply and is skipped with the reason; any other
// failure to mount fails the test. Use right after a mount() that returned -1.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#define SKIP_OR_FAIL_MOUNT(what)                                                               \
    do {                                                                                       \
        const int mountError = errno;                                                          \
        if (mountError == EPERM)                                                               \
            GTEST_SKIP() << what << ": this process may not mount (" << std::strerror(mountError) \
                         << ")";                                                               \
        FAIL() << what << ": " << std::strerror(mountError);                                   \
    } while (false)

// The sanitizers' settings built into the sanitized programs (the program's
// copy for the tests and the test programs themselves), so that they run the
// same from the test script, from ctest and by hand. Settings in
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still come on top.

extern "C" {

// The runtime's tracking of the thread-local blocks of libraries loaded
// later (the image module and its codecs) records a bogus block under
// glibc 2.36, and the leak check at exit then crashes in its tracer. Without
// that tracking those blocks are not searched for pointers: a leak can only be
// reported more readily, never hidden.
const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0";
}

// One-time allocations inside the system libraries are not ours.
const char* __lsan_default_options()
{
    return "suppressions=" RUVIX_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

}

// Sanitizer defaults for every test program: an allocation that cannot be
// served returns null (the engine reports it as its out-of-memory error),
// and undefined behaviour stops the test with a stack trace.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

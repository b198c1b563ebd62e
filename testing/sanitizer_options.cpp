// Sanitizer defaults for every program of a sanitizer build (the tests and
// the programs they start): an allocation that cannot be served returns
// null (the engine reports it as its out-of-memory error), undefined
// behaviour stops the program with a stack trace, and LeakSanitizer leaves
// out the leaks inside system libraries listed in the one suppressions file.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#ifdef PV_LSAN_SUPPRESSIONS
extern "C" const char* __lsan_default_options() { return "suppressions=" PV_LSAN_SUPPRESSIONS; }
#endif

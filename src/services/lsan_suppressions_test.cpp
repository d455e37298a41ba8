// OpenSSL, started by libgit2, frees the per-thread state of threads that end
// after its exit-time clean-up only when they end; runtime and blocking-pool
// threads of this test binary end later, during static destruction.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

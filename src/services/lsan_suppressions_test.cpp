// OpenSSL, started by libgit2, frees the per-thread state of threads that end
// after its exit-time clean-up only when they end; runtime and blocking-pool
// threads of this test binary end later, during static destruction. GLib and
// GIO (desktop notifications) keep type registrations and their worker
// thread's state for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n";
}

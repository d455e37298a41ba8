// libgit2 1.5 does not free its PCRE2 match data when a pattern does not match
// (setting a pushed branch's upstream or renaming a branch runs one per
// configuration entry); that leak is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpcre2-8.so\n"; }

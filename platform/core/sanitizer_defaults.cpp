// Built into the program only with -DVENTROBIK_SANITIZE=ON: leaks that
// LeakSanitizer should not report, because a GTK program cannot free them.
extern "C" const char* __lsan_default_suppressions() {
  // fontconfig keeps its configuration for the whole run.
  return "leak:libfontconfig.so\n";
}

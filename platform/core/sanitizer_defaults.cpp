// Built into the program only with -DVENTROBIK_SANITIZE=ON: leaks that
// LeakSanitizer should not report, because a GTK program cannot free them.
extern "C" const char* __lsan_default_suppressions() {
  // fontconfig keeps its configuration for the whole run; Mesa's GLX keeps
  // what libepoxy's probe in gtk_init has it allocate (Debian 13's GTK 3).
  return "leak:libfontconfig.so\n"
         "leak:libGLX_mesa.so\n";
}

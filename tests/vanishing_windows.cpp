// Keeps windows of other X clients coming and going over one place of the
// screen: each client opens the display, maps a window there above all others
// and ends without closing anything, so that the server destroys the window
// when it sees the client gone. Runs until it is killed.
// Usage: vanishing_windows X Y WIDTH HEIGHT
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const auto width = static_cast<unsigned>(std::atoi(argv[3]));
  const auto height = static_cast<unsigned>(std::atoi(argv[4]));
  for (unsigned round = 0;; ++round) {
    const pid_t client = fork();
    if (client == 0) {
      Display* display = XOpenDisplay(nullptr);
      if (display == nullptr) _exit(1);
      XSetWindowAttributes attributes{};
      attributes.override_redirect = True;  // placed as asked, with or without a window manager
      const Window window =
          XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                        InputOutput, nullptr, CWOverrideRedirect, &attributes);
      XMapRaised(display, window);
      XSync(display, False);
      usleep(round % 4 * 500);  // the window lives a little while, differently long
      _exit(0);
    }
    if (client < 0) return 1;
    waitpid(client, nullptr, 0);
  }
}

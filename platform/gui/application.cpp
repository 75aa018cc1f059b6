#include "platform/gui/application.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/core/process.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/guard.hpp"
#include "platform/gui/icon.hpp"
#include "platform/gui/resources.hpp"
#include "platform/look/toolkit.hpp"

// Last: Xlib's macros (None, Status, ...) would clash with names above.
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#include <gdk/gdkx.h>

namespace platform {
namespace {

bool display_lost = false;
XIOErrorHandler toolkit_display_lost = nullptr;

// The connection to the display is gone: nothing of the window may talk to it
// any more. The toolkit's own handler then reports it and ends the program.
int OnDisplayLost(Display* display) {
  display_lost = true;
  return toolkit_display_lost(display);
}

// Xlib takes the connection library's 0 for a failed write as success, so a
// request too big for its buffer, which it writes out at once, can meet a
// connection that the server has closed without Xlib noticing; the next new
// resource (a pixmap, a picture) then ends the program in Xlib's assertion
// instead of the toolkit's report. After each request that left the buffer
// empty (it went out, or waited for a reply), a connection that the server
// has hung up on is reported as lost, as Xlib reports it elsewhere.
using AfterRequest = int (*)(Display*);
AfterRequest toolkit_after_request = nullptr;

bool HungUp(int descriptor) {
  pollfd connection{descriptor, 0, 0};
  return poll(&connection, 1, 0) == 1 && (connection.revents & (POLLHUP | POLLERR)) != 0;
}

int CheckConnection(Display* display) {
  if (display->bufptr == display->buffer && HungUp(ConnectionNumber(display))) {
    errno = EPIPE;
    OnDisplayLost(display);
  }
  return toolkit_after_request != nullptr ? toolkit_after_request(display) : 0;
}

XErrorHandler toolkit_x_error = nullptr;
// Set once another client has destroyed a window of the program.
bool window_destroyed_outside = false;

// A window of the program's own that the toolkit holds, not one of another
// client that it only watches (such as the settings manager's).
GdkWindow* OwnWindow(Display* display, XID xid) {
  GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_x11_lookup_xdisplay(display), xid);
  if (window == nullptr || gdk_window_get_window_type(window) == GDK_WINDOW_FOREIGN) return nullptr;
  return window;
}

// Sees each event from the display before the toolkit does: the destruction of
// a window of the program's own that the toolkit still holds for alive was
// another client's doing. The toolkit may take the window's own news of it
// (not its parent's) as the window's destroy event.
GdkFilterReturn NoteOutsideDestruction(GdkXEvent* native, GdkEvent* event, gpointer) {
  const auto* x_event = static_cast<const XEvent*>(native);
  if (x_event->type != DestroyNotify) return GDK_FILTER_CONTINUE;
  const XDestroyWindowEvent& destroyed = x_event->xdestroywindow;
  GdkWindow* window = OwnWindow(destroyed.display, destroyed.window);
  if (window == nullptr || gdk_window_is_destroyed(window)) return GDK_FILTER_CONTINUE;
  window_destroyed_outside = true;
  if (destroyed.event == destroyed.window && TakeOutsideDestruction(window, event)) {
    return GDK_FILTER_TRANSLATE;
  }
  return GDK_FILTER_CONTINUE;
}

// Whether a request only asks about a window: which window lies under the
// pointer, where a window is, what it holds.
bool OnlyAsks(unsigned char request_code) {
  static constexpr unsigned char kQuestions[] = {X_GetWindowAttributes, X_GetGeometry,
                                                 X_QueryTree,           X_GetProperty,
                                                 X_QueryPointer,        X_TranslateCoords};
  return std::find(std::begin(kQuestions), std::end(kQuestions), request_code) !=
         std::end(kQuestions);
}

// When another client destroys the window, the requests on their way to it or
// to anything inside it fail, and so do those on what they were to create,
// before or after the toolkit reads of the destruction (that event then closes
// the form). Such errors end nothing: every error once a window of the
// program's own was destroyed that way, and one on a window of its own that the
// toolkit still holds for alive, which only that can cause.
bool CausedByOutsideDestruction(Display* display, const XErrorEvent* error) {
  const bool window_gone = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (window_gone && OwnWindow(display, error->resourceid) != nullptr) {
    window_destroyed_outside = true;
  }
  return window_destroyed_outside;
}

// An X error. Those of another client's destruction of a window end nothing.
// The toolkit also asks about windows of other clients (the one under the
// pointer, say); a question about one that has just gone away, with its
// client, ends nothing either. The toolkit's handler reports the others.
int OnXError(Display* display, XErrorEvent* error) {
  if (CausedByOutsideDestruction(display, error)) return 0;
  const bool window_gone = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (window_gone && OnlyAsks(error->request_code)) return 0;
  return toolkit_x_error(display, error);
}

// Xlib passes each error to these, by its code, before the error handler.
// Around some requests the toolkit sets a handler of its own for a while, for
// the errors it expects there; any other error arriving then ends the program,
// also one that another client's destruction of a window caused before the
// toolkit read of it. Such errors are dropped here already.
using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);
constexpr int kErrorCodes = 256;  // an error code is one byte
WireToError wire_to_error[kErrorCodes] = {};

Bool DropOutsideDestructionError(Display* display, XErrorEvent* error, xError* wire) {
  if (CausedByOutsideDestruction(display, error)) return False;
  return wire_to_error[error->error_code](display, error, wire);
}

void WatchErrors(Display* display) {
  for (int code = 1; code < kErrorCodes; ++code) {
    wire_to_error[code] = XESetWireToError(display, code, DropOutsideDestructionError);
  }
}

// Runs however the program ends (main returns, Halt, the toolkit ends it): the
// application object is released with its forms and their components, unless
// the display is gone, when the system frees it all. Nothing here may start
// new machinery: process components leave their children alone.
void Finalize() {
  ProgramEnding();
  if (!display_lost) delete Application;
}

// The guard's error hook while the application runs: the default error dialog.
void ShowHandlerError(std::exception_ptr error) {
  Application->HandleException(std::move(error));
}

std::string MessageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const Exception& exception) {
    return exception.Message();
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "Unknown exception";
  }
}

}  // namespace

TApplication* Application = nullptr;

void StartToolkit(int* argc, char*** argv) {
  PrepareToolkit();
  gtk_init(argc, argv);
  // Programs started later open their windows where this one is, also when
  // the display was given with --display.
  const char* display = gdk_display_get_name(gdk_display_get_default());
  if (g_strcmp0(g_getenv("DISPLAY"), display) != 0) g_setenv("DISPLAY", display, TRUE);
  toolkit_display_lost = XSetIOErrorHandler(OnDisplayLost);
  toolkit_x_error = XSetErrorHandler(OnXError);
  Display* x_display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  WatchErrors(x_display);
  toolkit_after_request = XSetAfterFunction(x_display, CheckConnection);
  gdk_window_add_filter(nullptr, NoteOutsideDestruction, nullptr);
  Application = new TApplication();
  SetErrorHook(ShowHandlerError);
  std::atexit(Finalize);
}

void Halt(int status) {
  std::exit(status);
}

TApplication::~TApplication() {
  SetErrorHook(nullptr);
  main_form_ = nullptr;
  Application = nullptr;
}

void TApplication::Initialize() {
  GdkPixbuf* icon = LoadIcon(FindResource("MAINICON"));
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

void TApplication::FailLayout(const ELayoutError& error) {
  std::fprintf(stderr, "ventrobik: the window layout cannot be read: %s\n", error.what());
  std::exit(1);
}

void TApplication::SetMainForm(TForm* form) {
  main_form_ = form;
  form->SetOnClose([this] { Terminate(); });
}

void TApplication::Run() {
  if (terminated_ || main_form_ == nullptr) return;
  main_form_->Show();
  SetDialogParent(main_form_->Window());
  running_ = true;
  gtk_main();
  running_ = false;
}

void TApplication::Terminate() {
  terminated_ = true;
  SetErrorHook(nullptr);  // no further handler runs
  if (main_form_ != nullptr) main_form_->Hide();
  if (running_) gtk_main_quit();
}

void TApplication::HandleException(std::exception_ptr error) {
  if (ShowErrorDialog(title_, MessageOf(std::move(error))) == ErrorDialogAnswer::Abort) Halt(0);
}

}  // namespace platform

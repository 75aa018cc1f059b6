// The default error dialog and the guard that every event handler runs under:
// the dialog's text, what it shows for each kind of error, OK and Escape; and
// which X errors end the program.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "gui_test_support.hpp"
#include "platform/gui/application.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/guard.hpp"

// Last: Xlib's macros (None, Status, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace {

TEST(ErrorDialog, TextFollowsTheFullStopRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"Disk Full", "Disk Full."},
      {"Ends with a stop.", "Ends with a stop."},
      {"", ""},
      {"<b>bold?</b> & co", "<b>bold?</b> & co."},
  };
  for (const auto& [message, first] : cases) {
    EXPECT_EQ(platform::ErrorDialogText(message),
              std::string(first) +
                  "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the "
                  "program.");
  }
}

TEST(ErrorDialog, GuardShowsAnyErrorLiterallyAndGoesOnAfterOk) {
  struct Case {
    std::function<void()> raise;
    std::string first_line;
  };
  const Case cases[] = {
      {[] { throw platform::EInOutError(101, "Disk Full"); }, "Disk Full."},
      {[] { throw platform::EProcess("<i>markup</i> & more"); }, "<i>markup</i> & more."},
      {[] { throw std::runtime_error("plain"); }, "plain."},
      {[] { throw 42; }, "Unknown exception."},
  };
  for (const Case& c : cases) {
    gui_test::DialogAnswerer answer(GTK_RESPONSE_OK);
    bool after_error = false;
    platform::Guarded([&] {
      c.raise();
      after_error = true;
    });
    EXPECT_FALSE(after_error);
    ASSERT_TRUE(answer.Seen().shown) << c.first_line;
    EXPECT_EQ(answer.Seen().title, "Ventrobik");
    EXPECT_EQ(answer.Seen().type, GTK_MESSAGE_ERROR);
    EXPECT_NE(answer.Seen().icon.find("dialog-error"), std::string::npos) << answer.Seen().icon;
    EXPECT_EQ(answer.Seen().text.substr(0, answer.Seen().text.find('\n')), c.first_line);
  }
  // Escape, or closing the dialog otherwise, counts as OK.
  gui_test::DialogAnswerer escape(GTK_RESPONSE_DELETE_EVENT);
  platform::Guarded([] { throw platform::Exception("closed"); });
  EXPECT_TRUE(escape.Seen().shown);
  EXPECT_FALSE(platform::Application->Terminated());
}

// The message is read with the box, not left as a Tab stop of its own: screen
// readers (Orca 51) do not read a text that takes the focus when a box opens.
TEST(Dialogs, TheMessageIsReadWithTheBoxNotAsATabStopOfItsOwn) {
  {
    gui_test::DialogAnswerer answer(GTK_RESPONSE_OK);
    platform::ShowMessageBox("Fehler: Kein Befehl eingegeben!", "Ventrobik");
    ASSERT_TRUE(answer.Seen().shown);
    EXPECT_FALSE(answer.Seen().text_takes_focus) << "the message box";
    EXPECT_NE(answer.Seen().icon.find("dialog-info"), std::string::npos) << answer.Seen().icon;
  }
  gui_test::DialogAnswerer answer(GTK_RESPONSE_OK);
  platform::ShowErrorDialog("Ventrobik", "Disk Full");
  ASSERT_TRUE(answer.Seen().shown);
  EXPECT_FALSE(answer.Seen().text_takes_focus) << "the error dialog";
}

// The toolkit's window for another client's window, which it then watches.
GdkWindow* ForeignWindow(Window xid) {
#if GTK_CHECK_VERSION(3, 0, 0)
  return gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), xid);
#else
  return gdk_window_foreign_new(xid);
#endif
}

// An X error ends the program through the toolkit's handler (status 1), unless
// another client has destroyed a window of the program's own: then the errors
// that follow are harmless. A window of another client that the toolkit only
// watches, as it watches the settings manager's, does not count when it goes;
// a question about another client's window that has gone is harmless, anything
// else done to it is not. Each case runs in a fresh copy of this test program.
TEST(XErrors, HarmlessOnlyWhereAWindowWentAway) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum class Victim { OwnWindow, WatchedWindow, WindowAskedAbout, WindowMapped };
  struct Case {
    const char* name;
    Victim victim;
    int status;
  };
  const Case cases[] = {
      {"a window of the program's own", Victim::OwnWindow, 0},
      {"a watched window of another client", Victim::WatchedWindow, 1},
      {"a question about another client's window that has gone", Victim::WindowAskedAbout, 0},
      {"a request to map another client's window that has gone", Victim::WindowMapped, 1}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
          Display* other = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
          Window victim = 0;
          if (c.victim == Victim::OwnWindow) {
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_widget_show(window);
            gui_test::Pump();
            victim = GDK_WINDOW_XID(gtk_widget_get_window(window));
          } else {
            victim = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
            XSync(other, False);
            GdkWindow* watched = ForeignWindow(victim);
            gdk_window_set_events(watched, GDK_STRUCTURE_MASK);
            gdk_display_sync(gdk_display_get_default());
          }
          XDestroyWindow(other, victim);
          XSync(other, False);
          gdk_display_sync(gdk_display_get_default());
          gui_test::Pump();
          if (c.victim == Victim::WindowAskedAbout) {
            Window at[2];
            int place[4];
            unsigned int mask = 0;
            XQueryPointer(display, victim, &at[0], &at[1], &place[0], &place[1], &place[2],
                          &place[3], &mask);
          } else if (c.victim == Victim::WindowMapped) {
            XMapWindow(display, victim);
          } else {
            XFreePixmap(display, XAllocID(display));  // no such pixmap
          }
          XSync(display, False);
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.status), "")
        << c.name;
  }
}

}  // namespace

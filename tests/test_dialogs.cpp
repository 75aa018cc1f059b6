// The default error dialog and the guard that every event handler runs under:
// the dialog's text, what it shows for each kind of error, OK and Escape; and
// which X errors end the program.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui_test_support.hpp"
#include "platform/gui/application.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/guard.hpp"

// Last: Xlib's macros (None, Status, ...) would clash with names above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace {

// The same picture, row by row (the padding at the end of a row is left out).
bool SamePixels(GdkPixbuf* a, GdkPixbuf* b) {
  const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  const int channels = gdk_pixbuf_get_n_channels(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) ||
      channels != gdk_pixbuf_get_n_channels(b) || gdk_pixbuf_get_bits_per_sample(a) != 8 ||
      gdk_pixbuf_get_bits_per_sample(b) != 8) {
    return false;
  }
  const guint8* row_a = gdk_pixbuf_read_pixels(a);
  const guint8* row_b = gdk_pixbuf_read_pixels(b);
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(row_a + y * gdk_pixbuf_get_rowstride(a),
                    row_b + y * gdk_pixbuf_get_rowstride(b), width * channels) != 0) {
      return false;
    }
  }
  return true;
}

// The icon the open message dialog shows: the icon or stock name of its image,
// or, for an image given ready pixels, the name of the theme's dialog icon
// with the same pixels, else "a picture named " and its name for screen
// readers; "" when it shows none.
std::string OpenDialogIcon() {
  GtkWidget* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      dialog = GTK_WIDGET(item->data);
    }
  }
  g_list_free(windows);
  if (dialog == nullptr) return "no dialog";
  if (std::string name = gui_test::ShownIcon(dialog); !name.empty()) return name;
  std::vector<GtkWidget*> widgets = {dialog};
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    GtkWidget* widget = widgets[i];
    if (GTK_IS_IMAGE(widget) && gtk_widget_get_mapped(widget) &&
        gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_PIXBUF) {
      GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(widget));
      for (const char* name :
           {"dialog-error", "dialog-information", "dialog-warning", "dialog-question"}) {
        GdkPixbuf* icon = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), name,
                                                   gdk_pixbuf_get_width(shown),
                                                   GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
        const bool same = icon != nullptr && SamePixels(icon, shown);
        if (icon != nullptr) g_object_unref(icon);
        if (same) return name;
      }
      // Another picture, such as the toolkit's own built-in icon: by the name
      // screen readers give it.
      const char* named = atk_object_get_name(gtk_widget_get_accessible(widget));
      return std::string("a picture named ") + (named != nullptr ? named : "nothing");
    }
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* item = children; item != nullptr; item = item->next) {
        widgets.push_back(GTK_WIDGET(item->data));
      }
      g_list_free(children);
    }
  }
  return "";
}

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
    std::string icon;
    gui_test::DialogAnswerer answer(GTK_RESPONSE_OK, [&] { icon = OpenDialogIcon(); });
    bool after_error = false;
    platform::Guarded([&] {
      c.raise();
      after_error = true;
    });
    EXPECT_FALSE(after_error);
    ASSERT_TRUE(answer.Seen().shown) << c.first_line;
    EXPECT_EQ(answer.Seen().title, "Ventrobik");
    EXPECT_EQ(answer.Seen().type, GTK_MESSAGE_ERROR);
    EXPECT_NE(icon.find("dialog-error"), std::string::npos) << icon;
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
    std::string icon;
    gui_test::DialogAnswerer answer(GTK_RESPONSE_OK, [&] { icon = OpenDialogIcon(); });
    platform::ShowMessageBox("Fehler: Kein Befehl eingegeben!", "Ventrobik");
    ASSERT_TRUE(answer.Seen().shown);
    EXPECT_FALSE(answer.Seen().text_takes_focus) << "the message box";
    EXPECT_NE(icon.find("dialog-info"), std::string::npos) << icon;
  }
  gui_test::DialogAnswerer answer(GTK_RESPONSE_OK);
  platform::ShowErrorDialog("Ventrobik", "Disk Full");
  ASSERT_TRUE(answer.Seen().shown);
  EXPECT_FALSE(answer.Seen().text_takes_focus) << "the error dialog";
}

// Shows the message box and the error dialog with at most `left` file
// descriptors free, draws each then, and tells whether they showed their title,
// text and buttons and no icon but one of their kind: 0 if so, 3 if not (saying
// what they showed).
int ShowBothWithFewDescriptorsLeft(int left) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit normal = limit;
  // The lowest free descriptor plus `left` is the limit.
  const auto take_all = [&] {
    const int lowest_free = dup(STDERR_FILENO);
    close(lowest_free);
    limit.rlim_cur = static_cast<rlim_t>(lowest_free + left);
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  const auto give_back = [&] { setrlimit(RLIMIT_NOFILE, &normal); };
  struct Case {
    std::function<void()> show;
    const char* title;
    std::string text;
    const char* buttons;
    const char* icon;
    const char* picture;  // another picture of its kind, by its name for screen readers
  };
  const Case cases[] = {
      {[] { platform::ShowMessageBox("Fehler: Kein Befehl eingegeben!", "Ventrobik"); },
       "Ventrobik", "Fehler: Kein Befehl eingegeben!", "_OK", "dialog-info",
       "a picture named Information"},
      {[] { platform::ShowErrorDialog("Ventrobik", "Too many open files"); }, "Ventrobik",
       platform::ErrorDialogText("Too many open files"), "_OK|_Abort", "dialog-error",
       "a picture named Error"},
  };
  bool good = true;
  for (const Case& c : cases) {
    // Drawn while no descriptor is left, as the dialog's first frame would
    // be; then looked at with descriptors again.
    std::string icon;
    gui_test::DialogAnswerer answer(GTK_RESPONSE_OK, [&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item != nullptr; item = item->next) {
        if (!GTK_IS_MESSAGE_DIALOG(item->data)) continue;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
        cairo_t* cr = cairo_create(surface);
#if GTK_CHECK_VERSION(3, 0, 0)
        gtk_widget_draw(GTK_WIDGET(item->data), cr);
#else
        gtk_widget_queue_draw(GTK_WIDGET(item->data));
        gui_test::Pump();
#endif
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
      }
      g_list_free(windows);
      give_back();
      icon = OpenDialogIcon();
    });
    take_all();
    c.show();
    give_back();
    const gui_test::SeenDialog& seen = answer.Seen();
    if (!seen.shown || seen.title != c.title || seen.text != c.text || seen.buttons != c.buttons ||
        !(icon.empty() || icon.find(c.icon) != std::string::npos || icon == c.picture)) {
      std::fprintf(stderr, "shown %d, title %s, text %s, buttons %s, icon %s\n", seen.shown,
                   seen.title.c_str(), seen.text.c_str(), seen.buttons.c_str(), icon.c_str());
      good = false;
    }
  }
  return good ? 0 : 3;
}

// With no file descriptor left, or only a few, the message box and the error
// dialog still show, with their title, text and buttons, and with their icon
// only if it can be had (image loaders that end the program when they find a
// few descriptors free are not tried then). Each runs in a fresh copy of this
// test program, which has loaded no dialog icon yet.
TEST(Dialogs, ShowWithNoFileDescriptorLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int left : {0, 4}) {
    EXPECT_EXIT(std::exit(ShowBothWithFewDescriptorsLeft(left)), ::testing::ExitedWithCode(0), "")
        << left << " descriptors left";
  }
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

// A connection that the server closes (a client killed the program's) ends the
// program through the toolkit's handler of a lost display, with its status 1,
// also when the loss first shows on a request too big for Xlib's buffer, which
// Xlib writes out at once and whose failed write it takes for success: the
// resources made after it would get no identifier: Xlib hands out the
// connection's "none left" (all 32 bits set; an identifier has 29), and where
// that equals its own marker of none, with a 32-bit long, ends the program in
// its assertion.
TEST(XErrors, ConnectionClosedByTheServerEndsThroughTheToolkitsHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        Display* other = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(window);
        gui_test::Pump();
        const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
        XKillClient(other, xid);
        XSync(other, False);
        const std::vector<unsigned char> big(1 << 18, 'x');
        XChangeProperty(display, xid, XA_STRING, XA_STRING, 8, PropModeReplace, big.data(),
                        static_cast<int>(big.size()));
        for (int i = 0; i < 2; ++i) {
          const Pixmap pixmap = XCreatePixmap(display, xid, 1, 1, 1);
          if (pixmap > 0x1fffffff) std::exit(3);
          XFreePixmap(display, pixmap);
        }
        XSync(display, False);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace

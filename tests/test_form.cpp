// The main window built from its stored layout, clicked through GTK.
// Runs under a virtual display with a private /tmp (see tests/CMakeLists.txt).
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_support.hpp"
#include "pixel_support.hpp"
#include "platform/gui/application.hpp"
#include "platform/look/paint.hpp"
#include "platform/look/toolkit.hpp"
#include "test_support.hpp"
#include "unit1/unit1.hpp"

namespace fs = std::filesystem;
using gui_test::AllocationOf;
using gui_test::DialogAnswerer;
using gui_test::Pump;
using gui_test::PumpUntil;
using test_support::ReadFile;

namespace {

const char* const kStartupMessage =
    "Programm Ventrobik gestartet. Die Voreinstellungen sind optimal!";
const char* const kStartedMessage =
    "Befehl gestartet. Gedrückte Maustaste im Terminal-Fenster hält Befehl an! Click auf x im "
    "Terminal-Fenster beendet Befehl!   ><>";

// A directory of stand-in programs that is put first on PATH: `xterm` records
// its arguments and runs the script it was given, then stays like -hold does.
// A gated `chmod` does its work only once the test has opened its gate
// (OpenGate); `xterm` also records the script file's mode as it starts.
class StandInPath {
 public:
  explicit StandInPath(bool with_xterm, bool gated_chmod = false) {
    char pattern[] = "/var/tmp/ventrobik-path-XXXXXX";  // outside the private /tmp
    dir_ = mkdtemp(pattern);
    if (!gated_chmod) {
      fs::create_symlink("/bin/chmod", dir_ / "chmod");
    } else {
      std::ofstream(dir_ / "chmod") << "#!/bin/bash\nuntil [ -e " << GateFile()
                                    << " ]; do /bin/sleep 0.01; done\nexec /bin/chmod \"$@\"\n";
      fs::permissions(dir_ / "chmod", fs::perms::owner_all);
    }
    if (with_xterm) {
      // Like the real terminal, whose end hangs up the script it runs, the
      // stand-in's end ends its script: the script runs in the foreground and
      // gets SIGHUP when the stand-in dies (a script whose stand-in died before
      // that was set up ends at once), and the stand-in then stays like -hold
      // does, as the sleep itself, which Stop ends. So nothing it started runs
      // on or writes here afterwards. Its files are made before the arguments'
      // file, which tells the test that it has started: once that is there,
      // nothing new appears in the folder, even when Stop follows at once.
      std::ofstream(dir_ / "xterm")
          << "#!/bin/bash\nexec > " << OutputFile()
          << " 2>&1\n/usr/bin/stat -c %a /tmp/Ventrobik.sh > " << ModeFile()
          << "\nprintf '%s\\n' \"$@\" > " << ArgsFile()
          << "\n/usr/bin/setpriv --pdeathsig HUP -- /bin/bash -c '[ \"$PPID\" = \"$1\" ] && exec "
             "\"$2\"' - $$ \"${@: -1}\"\nexec /bin/sleep 60\n";
      fs::permissions(dir_ / "xterm", fs::perms::owner_all);
    }
    old_path_ = std::getenv("PATH");
    setenv("PATH", dir_.c_str(), 1);
  }
  ~StandInPath() {
    setenv("PATH", old_path_.c_str(), 1);
    // Never throws, since an exception here would end the whole test program.
    std::error_code error;
    fs::remove_all(dir_, error);
    if (error) {
      ADD_FAILURE() << "cannot remove the stand-in folder " << dir_ << ": " << error.message();
    }
  }
  // Lets the gated `chmod` go on.
  void OpenGate() const {
    if (!test_support::WriteFile(GateFile(), "")) ADD_FAILURE() << "cannot open the gate";
  }
  std::string ArgsFile() const { return (dir_ / "args").string(); }
  std::string OutputFile() const { return (dir_ / "output").string(); }
  std::string ModeFile() const { return (dir_ / "mode").string(); }
  std::string GateFile() const { return (dir_ / "gate").string(); }

 private:
  fs::path dir_;
  std::string old_path_;
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(kSkriptPfad);
    form_ = new TFormVentrobik(platform::Application);
    form_->DoCreate();
    form_->Show();
    ASSERT_TRUE(PumpUntil([this] { return gtk_widget_get_mapped(form_->Widget()); }));
    // The start-up's chmod runs in the form's process component; while it runs,
    // Start opens no terminal.
    ASSERT_TRUE(PumpUntil([this] { return !form_->Process->Running(); }));
    Pump();
  }
  void TearDown() override {
    // Ends a stand-in terminal that a test left running.
    form_->Process->SetActive(false);
    delete form_;
    Pump();
  }

  std::string Status() const { return form_->StatusBar->PanelText(0); }
  void Click(platform::TControl* control) {
    gtk_button_clicked(GTK_BUTTON(control->Widget()));
    Pump();
  }

  TFormVentrobik* form_ = nullptr;
};

TEST_F(FormTest, FirstShownStateMatchesTheStoredLayout) {
  EXPECT_EQ(form_->Caption(), "Ventrobik   (V. 0.2)");
  const GtkAllocation client = AllocationOf(gtk_bin_get_child(GTK_BIN(form_->Widget())));
  EXPECT_EQ(client.width, 891);
  EXPECT_EQ(client.height, 356);
  EXPECT_EQ(form_->EditBefehl->Text(), "sudo fwupdmgr refresh");
  EXPECT_TRUE(form_->BitBtnStart->Enabled());
  EXPECT_FALSE(form_->ButtonAbbruch->Enabled());
  EXPECT_FALSE(gtk_widget_is_sensitive(form_->ButtonAbbruch->Widget()));
  EXPECT_EQ(Status(), kStartupMessage);
  EXPECT_EQ(form_->StatusBar->PanelCount(), 1);
  EXPECT_EQ(form_->StatusBar->PanelWidth(0), 800);
  EXPECT_EQ(form_->LabelBefehl->Caption(), "Befehl:");
  EXPECT_EQ(form_->BitBtnStart->Caption(), "Start Befehl");
  EXPECT_EQ(form_->ButtonAbbruch->Caption(), "Ende / Abbruch");
  EXPECT_EQ(form_->ButtonInternet->Caption(),
            std::string("Vendor Firmware Service - InternetSeite: ") + kServiceAdresse);
}

TEST_F(FormTest, InstructionsHoldTheirFifteenLinesReadOnly) {
  const std::vector<std::string> lines = form_->MemoAnleitung->Lines();
  ASSERT_EQ(lines.size(), 15u);
  const std::vector<std::string> fixed = {
      " Das Programm ist eine stark vereinfachte GUI",
      " der Befehle zum Aktualisieren der Firmware.",
      " Es ist selbsterklärend und intuitiv bedienbar.",
      " Der Befehl ist editierbar und damit ist eine individuelle ",
      " Anpassung der Befehle möglich (auch anderer Befehle). ",
      " Besondere Vorsicht ist bei der Abarbeitung von Befehlen ",
      " mit root-Rechten geboten!  Die Abarbeitung ist im ",
      " Terminal-Fenster sichtbar. Skript wird in /tmp angelegt.",
      " Beachte Statuszeile! Beachte längere Laufzeit! ",
      " Wichtig: .<xterm> und Firefox müssen installiert sein!",
      "              . Anwendung nur in debian oder debian-Derivaten! ",
      " "};
  for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(lines[i], fixed[i]) << "line " << i + 1;
  const std::string& motto = lines[12];
  EXPECT_EQ(motto.substr(0, 2), " \"");
  EXPECT_EQ(motto.back(), '"');
  EXPECT_EQ(lines[13], "");
  EXPECT_FALSE(lines[14].empty());
  EXPECT_TRUE(form_->MemoAnleitung->ReadOnly());
  // Typing into the instructions changes nothing.
  gtk_widget_grab_focus(form_->MemoAnleitung->Widget());
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(form_->Widget())));
  key->key.keyval = GDK_KEY_x;
  gtk_widget_event(form_->MemoAnleitung->Widget(), key);
  gdk_event_free(key);
  EXPECT_EQ(form_->MemoAnleitung->Lines(), lines);
}

TEST_F(FormTest, ControlsStandAtTheirStoredPlaces) {
  struct Place {
    platform::TControl* control;
    int left, top, width, height;
  };
  const Place places[] = {
      {form_->ButtonInternet, 24, 25, 424, 25},  {form_->MemoAnleitung, 464, 25, 376, 247},
      {form_->ButtonInstall, 240, 72, 208, 25},  {form_->ButtonGeraete, 240, 112, 208, 25},
      {form_->ButtonRefresh, 240, 152, 208, 25}, {form_->ButtonUpdate, 80, 192, 368, 25},
      {form_->EditBefehl, 80, 249, 368, 23},     {form_->BitBtnStart, 80, 288, 112, 25},
      {form_->ButtonAbbruch, 336, 288, 112, 25},
  };
  const GtkAllocation panel = AllocationOf(form_->PanelComputer->Widget());
  EXPECT_EQ(panel.x, 16);
  EXPECT_EQ(panel.y, 0);
  EXPECT_EQ(panel.width, 864);
  EXPECT_EQ(panel.height, 336);
  // The panel has a window of its own, so its controls' places are relative to it.
  for (const Place& place : places) {
    const GtkAllocation a = AllocationOf(place.control->Widget());
    EXPECT_EQ(a.x, place.left) << place.control->Name();
    EXPECT_EQ(a.y, place.top) << place.control->Name();
    EXPECT_EQ(a.width, place.width) << place.control->Name();
    EXPECT_EQ(a.height, place.height) << place.control->Name();
  }
  const GtkAllocation label = AllocationOf(form_->LabelBefehl->Widget());
  EXPECT_EQ(label.x, 24);
  EXPECT_EQ(label.y, 248);
  const GtkAllocation status = AllocationOf(form_->StatusBar->Widget());
  EXPECT_EQ(status.y, 335);
  EXPECT_EQ(status.width, 891);
  EXPECT_EQ(status.height, 21);
}

TEST_F(FormTest, ColoursAndFontFollowTheLayout) {
  // As shown on the screen: the stored colours exactly, the label's text on
  // the panel's green.
  using gui_test::CommonestColour;
  EXPECT_EQ(CommonestColour(form_->PanelComputer->Widget(), 2), (platform::Rgb{0xC0, 0xDC, 0xC0}));
  EXPECT_EQ(CommonestColour(form_->ButtonInternet->Widget(), 3), (platform::Rgb{0xA6, 0xCA, 0xF0}));
  EXPECT_EQ(CommonestColour(form_->MemoAnleitung->Widget(), 0), (platform::Rgb{0xFF, 0xFB, 0xF0}));
  EXPECT_EQ(CommonestColour(form_->LabelBefehl->Widget(), 0), (platform::Rgb{0xC0, 0xDC, 0xC0}));
  for (platform::TControl* control : form_->PanelComputer->Controls()) {
    PangoFontDescription* font = gui_test::FontOf(control->Widget());
    EXPECT_STREQ(pango_font_description_get_family(font), "Arial") << control->Name();
    EXPECT_NEAR(gui_test::FontPixels(control->Widget(), font), 13, 0.01) << control->Name();
    pango_font_description_free(font);
  }
}

// The window's own icon and the default icon of every window (the application's):
// the fish of the pixel map, every channel of every pixel.
TEST_F(FormTest, WindowAndDefaultIconShowThePixelMap) {
  GdkPixbuf* fish = gdk_pixbuf_new_from_file(ICON_SOURCE, nullptr);
  ASSERT_NE(fish, nullptr);
  GList* defaults = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(defaults), 1u);
  const std::pair<const char*, GdkPixbuf*> icons[] = {
      {"the window's", gtk_window_get_icon(form_->Window())},
      {"the default", GDK_PIXBUF(defaults->data)}};
  for (const auto& [name, icon] : icons) {
    SCOPED_TRACE(name);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
    pixel_support::ExpectSamePixels(fish, icon, 1, /*exact=*/true);
  }
  g_list_free(defaults);
  g_object_unref(fish);
}

TEST_F(FormTest, TooltipsShowExactlyTheStoredHints) {
  const std::pair<platform::TControl*, const char*> hints[] = {
      {form_->ButtonInternet, "Aufruf Vendor Firmware Service mit Firefox."},
      {form_->ButtonInstall,
       "Befehl installiert das Paket \"fwupdate\" (evtl. schon vorinstalliert)."},
      {form_->ButtonGeraete, "Befehl zeigt alle erkannten, angeschlossenen Geräte an."},
      {form_->ButtonRefresh, "Befehl aktualisiert Firmwaredatenbank."},
      {form_->ButtonUpdate, "Befehl aktualisiert die erkannte Hardware."},
      {form_->EditBefehl, "auszuführender Befehl"},
      {form_->BitBtnStart, nullptr},
      {form_->ButtonAbbruch, nullptr},
      {form_->LabelBefehl, nullptr},
      {form_->MemoAnleitung, nullptr},
      {form_->PanelComputer, nullptr},
  };
  for (const auto& [control, hint] : hints) {
    gchar* tooltip = gtk_widget_get_tooltip_text(control->Widget());
    if (hint == nullptr) {
      EXPECT_EQ(tooltip, nullptr) << control->Name();
    } else {
      ASSERT_NE(tooltip, nullptr) << control->Name();
      EXPECT_STREQ(tooltip, hint) << control->Name();
    }
    g_free(tooltip);
  }
}

TEST_F(FormTest, TabVisitsTheControlsInStoredOrderSkippingDisabledOnes) {
  auto tab_sequence = [this] {
    gtk_widget_grab_focus(form_->BitBtnStart->Widget());
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
      g_signal_emit_by_name(form_->Widget(), "move-focus", GTK_DIR_TAB_FORWARD);
      GtkWidget* focus = gtk_window_get_focus(form_->Window());
      for (platform::TControl* control : form_->PanelComputer->Controls()) {
        if (control->Widget() == focus) names.push_back(control->Name());
      }
    }
    return names;
  };
  const std::vector<std::string> without_stop = {
      "EditBefehl",    "MemoAnleitung",  "ButtonInstall", "ButtonGeraete", "ButtonUpdate",
      "ButtonRefresh", "ButtonInternet", "BitBtnStart",   "EditBefehl",    "MemoAnleitung"};
  EXPECT_EQ(tab_sequence(), without_stop);
  form_->ButtonAbbruch->SetEnabled(true);
  const std::vector<std::string> with_stop = {
      "EditBefehl",   "ButtonAbbruch", "MemoAnleitung",  "ButtonInstall", "ButtonGeraete",
      "ButtonUpdate", "ButtonRefresh", "ButtonInternet", "BitBtnStart",   "EditBefehl"};
  EXPECT_EQ(tab_sequence(), with_stop);
}

TEST_F(FormTest, ScreenReadersGetTheFieldsLabelAndNamesWithoutANewKey) {
  auto name_of = [](platform::TControl* control) {
    return std::string(atk_object_get_name(gtk_widget_get_accessible(control->Widget())));
  };
  GtkLabel* label = GTK_LABEL(form_->LabelBefehl->Widget());
  EXPECT_EQ(gtk_label_get_mnemonic_widget(label), form_->EditBefehl->Widget());
  // The caption has no ampersand, so the label gives no access key.
  EXPECT_EQ(gtk_label_get_mnemonic_keyval(label), static_cast<guint>(GDK_KEY_VoidSymbol));
  EXPECT_EQ(name_of(form_->EditBefehl), "Befehl:");
  EXPECT_EQ(name_of(form_->MemoAnleitung), "Anleitung");
  EXPECT_EQ(name_of(form_->StatusBar), "Statuszeile");
}

// Tabbing into the instructions reads their first line: the cursor stands at
// the start of the text.
TEST_F(FormTest, ScreenReadersReadTheInstructionsFromTheirFirstLine) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(form_->MemoAnleitung->Widget()));
  GtkTextIter cursor;
  gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
  EXPECT_EQ(gtk_text_iter_get_offset(&cursor), 0);
  EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer));
}

// Every new status text is announced to screen readers, which do not speak a
// change of text away from the focus.
TEST_F(FormTest, StatusTextsAreAnnouncedToScreenReaders) {
  StandInPath path(true);
  std::vector<std::string> announced;
  const gulong handler =
      g_signal_connect(gtk_widget_get_accessible(form_->StatusBar->Widget()), "announcement",
                       G_CALLBACK(+[](AtkObject*, const gchar* text, gpointer texts) {
                         static_cast<std::vector<std::string>*>(texts)->push_back(text);
                       }),
                       &announced);
  Click(form_->ButtonGeraete);
  Click(form_->BitBtnStart);
  Click(form_->ButtonAbbruch);
  g_signal_handler_disconnect(gtk_widget_get_accessible(form_->StatusBar->Widget()), handler);
  EXPECT_EQ(announced, (std::vector<std::string>{"Befehl \"sudo fwupdmgr get-devices\" gewählt.",
                                                 kStartedMessage, "Ende / Abbruch angefordert."}));
}

// A handler that disables the control with the focus leaves the focus where a
// user expects it: after Stop on Start, which Stop enables; a control
// disabled otherwise hands it on in Tab order. A Stop clicked with the mouse
// leaves the focus where it was.
TEST_F(FormTest, FocusStaysOnAnEnabledControlWhenTheFocusedOneIsDisabled) {
  StandInPath path(true);
  struct Case {
    const char* what;
    platform::TControl* focus;
    std::function<void()> action;
    platform::TControl* focus_after;
  };
  const Case cases[] = {
      {"Stop by keyboard", form_->ButtonAbbruch, [this] { Click(form_->ButtonAbbruch); },
       form_->BitBtnStart},
      {"Stop by mouse", form_->EditBefehl, [this] { Click(form_->ButtonAbbruch); },
       form_->EditBefehl},
      {"disabled otherwise", form_->ButtonAbbruch,
       [this] { form_->ButtonAbbruch->SetEnabled(false); }, form_->MemoAnleitung},
  };
  // The window has the keyboard focus, as it has for its user: GTK then takes
  // the focus from a control that is disabled while it has it.
  gdk_window_focus(gtk_widget_get_window(form_->Widget()), GDK_CURRENT_TIME);
  ASSERT_TRUE(PumpUntil([this] { return gtk_window_has_toplevel_focus(form_->Window()); }));
  auto focus_name = [this] {
    GtkWidget* focus = gtk_window_get_focus(form_->Window());
    for (platform::TControl* control : form_->PanelComputer->Controls()) {
      if (control->Widget() == focus) return control->Name();
    }
    return std::string(focus == nullptr ? "(none)" : "(another widget)");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form_->EditBefehl->SetText("echo marker");
    Click(form_->BitBtnStart);
    ASSERT_TRUE(form_->ButtonAbbruch->Enabled());
    gtk_widget_grab_focus(c.focus->Widget());
    ASSERT_TRUE(c.focus->Focused());
    c.action();
    EXPECT_EQ(focus_name(), c.focus_after->Name());
    EXPECT_TRUE(c.focus_after->Focused());
    EXPECT_TRUE(form_->BitBtnStart->Enabled());
    EXPECT_FALSE(form_->ButtonAbbruch->Enabled());
    form_->Process->SetActive(false);
  }
}

TEST_F(FormTest, ResizingMovesOnlyTheStatusBar) {
  const GtkAllocation panel_before = AllocationOf(form_->PanelComputer->Widget());
  const GtkAllocation edit_before = AllocationOf(form_->EditBefehl->Widget());
  for (const auto& [width, height] : {std::pair{1100, 500}, std::pair{400, 200}}) {
    gtk_window_resize(form_->Window(), width, height);
    ASSERT_TRUE(PumpUntil([&] { return AllocationOf(form_->StatusBar->Widget()).width == width; }))
        << width;
    const GtkAllocation panel = AllocationOf(form_->PanelComputer->Widget());
    const GtkAllocation edit = AllocationOf(form_->EditBefehl->Widget());
    EXPECT_EQ(panel.x, panel_before.x);
    EXPECT_EQ(panel.y, panel_before.y);
    EXPECT_EQ(panel.width, panel_before.width);
    EXPECT_EQ(panel.height, panel_before.height);
    EXPECT_EQ(edit.x, edit_before.x);
    EXPECT_EQ(edit.y, edit_before.y);
    const GtkAllocation status = AllocationOf(form_->StatusBar->Widget());
    EXPECT_EQ(status.y + status.height, height);
    EXPECT_EQ(form_->StatusBar->PanelWidth(0), 800);
  }
}

// Once shown, the window rests: fitting a control to the theme changes its
// style once, not again and again (GTK 3 restyles in its next frame, where a
// fit taken off and given back would start it all over).
TEST_F(FormTest, FittedControlsRestOnceShown) {
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  int changes = 0;
  for (platform::TControl* control : form_->PanelComputer->Controls()) {
    platform::ConnectStyleChanged(
        control->Widget(), [](GtkWidget*, gpointer count) { ++*static_cast<int*>(count); },
        &changes);
  }
  PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(changes, 0);
  // The handlers go with the window.
}

// ------------------------------------------------------------------ presets

// A preset button as tests/presets.tsv lists it for every test.
struct Preset {
  std::string name, command, face, status;
};

std::vector<Preset> Presets() {
  std::vector<Preset> presets;
  std::istringstream table(ReadFile(PRESETS_TABLE));
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Preset preset;
    for (std::string* field : {&preset.name, &preset.command, &preset.face, &preset.status}) {
      std::getline(fields, *field, '\t');
    }
    presets.push_back(preset);
  }
  return presets;
}

// Each preset's caption keeps "&&" while its face shows one "&"; a click puts
// the command into the field and names it in the status bar.
TEST_F(FormTest, PresetsFillTheFieldNameTheChoiceAndEnableStart) {
  const std::vector<Preset> presets = Presets();
  ASSERT_EQ(presets.size(), 4u) << PRESETS_TABLE;
  const std::string script_before = ReadFile(kSkriptPfad);
  for (const Preset& preset : presets) {
    SCOPED_TRACE(preset.command);
    auto* button = dynamic_cast<platform::TButton*>(form_->FindComponent(preset.name));
    ASSERT_NE(button, nullptr) << preset.name;
    EXPECT_EQ(button->Caption(), preset.command);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(button->Widget()));
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label)), preset.face);
    form_->EditBefehl->SetText("typed by the user");
    form_->BitBtnStart->SetEnabled(false);
    for (int click = 0; click < 2; ++click) {
      Click(button);
      EXPECT_EQ(form_->EditBefehl->Text(), preset.command);
      EXPECT_EQ(Status(), preset.status);
      EXPECT_TRUE(form_->BitBtnStart->Enabled());
      EXPECT_FALSE(form_->ButtonAbbruch->Enabled());
    }
  }
  EXPECT_EQ(ReadFile(kSkriptPfad), script_before);
}

// ------------------------------------------------------------------ Start and Stop

TEST_F(FormTest, ScriptEchoesTheCommandInSingleQuotesByteForByte) {
  // The echo line takes the command literally: each single quote closes the
  // quotes, stands escaped and opens them again; nothing else is touched.
  const struct {
    const char* command;
    const char* quoted;
  } cases[] = {
      {"", "''"},
      {"sudo fwupdmgr refresh", "'sudo fwupdmgr refresh'"},
      {"it's", R"('it'\''s')"},
      {"''", R"(''\'''\''')"},
      {R"(echo "double" $HOME `id` *)", R"('echo "double" $HOME `id` *')"},
      {R"(back\slash \' \\)", R"('back\slash \'\'' \\')"},
      {"two\nlines\n", "'two\nlines\n'"},
      {"tab\there", "'tab\there'"},
      {"Grüße ✓ – für", "'Grüße ✓ – für'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    form_->SkriptSchreiben(c.command);
    const std::string script = ReadFile(kSkriptPfad);
    const std::string echo = std::string("\necho Befehl: ") + c.quoted + "\necho\n";
    EXPECT_NE(script.find(echo), std::string::npos) << script;
  }
}

TEST_F(FormTest, StartWithEmptyFieldRefusesAndResetsTheScript) {
  StandInPath path(true);
  form_->SkriptSchreiben("echo old");
  form_->EditBefehl->SetText("");
  form_->StatusBar->SetPanelText(0, "something else");
  DialogAnswerer answer(GTK_RESPONSE_OK);
  Click(form_->BitBtnStart);
  EXPECT_TRUE(answer.Seen().shown);
  EXPECT_EQ(answer.Seen().text, "Fehler: Kein Befehl eingegeben!");
  EXPECT_EQ(answer.Seen().title, "Information");
  EXPECT_EQ(answer.Seen().type, GTK_MESSAGE_INFO);
  EXPECT_EQ(answer.Seen().buttons, "_OK");
  EXPECT_EQ(ReadFile(kSkriptPfad), "#!/bin/bash\n");
  EXPECT_EQ(Status(), kStartupMessage);
  EXPECT_TRUE(form_->BitBtnStart->Enabled());
  EXPECT_FALSE(form_->ButtonAbbruch->Enabled());
  EXPECT_FALSE(fs::exists(path.ArgsFile()));
}

TEST_F(FormTest, ClicksWhileADialogIsOpenRunNoHandler) {
  // The dialog's grab keeps the pointer and the keys from the window; an
  // assistive technology's click action reaches the buttons another way.
  StandInPath path(true);
  form_->EditBefehl->SetText("");
  DialogAnswerer answer(GTK_RESPONSE_OK, [this] {
    gtk_button_clicked(GTK_BUTTON(form_->ButtonGeraete->Widget()));
    gtk_button_clicked(GTK_BUTTON(form_->BitBtnStart->Widget()));
  });
  Click(form_->BitBtnStart);
  EXPECT_TRUE(answer.Seen().shown);
  EXPECT_EQ(form_->EditBefehl->Text(), "");       // no preset chosen
  EXPECT_FALSE(form_->ButtonAbbruch->Enabled());  // no terminal started
  EXPECT_EQ(Status(), kStartupMessage);
}

TEST_F(FormTest, StartRunsTheScriptInTheTerminalAndStopEndsIt) {
  StandInPath path(true);
  form_->EditBefehl->SetText("echo marker-$((6*7))");
  Click(form_->BitBtnStart);
  EXPECT_TRUE(form_->ButtonAbbruch->Enabled());
  EXPECT_EQ(Status(), kStartedMessage);
  ASSERT_TRUE(PumpUntil(
      [&] { return ReadFile(path.OutputFile()).find("marker-42") != std::string::npos; }));
  EXPECT_EQ(ReadFile(path.ArgsFile()),
            "-hold\n-sb\n-right\n-geometry\n180x50\n-e\n/tmp/./Ventrobik.sh\n");
  const pid_t terminal = form_->Process->ProcessId();
  EXPECT_TRUE(form_->Process->Running());

  // A second Start rewrites the script but opens no second terminal.
  form_->EditBefehl->SetText("echo second");
  Click(form_->BitBtnStart);
  EXPECT_EQ(form_->Process->ProcessId(), terminal);
  EXPECT_NE(ReadFile(kSkriptPfad).find("\necho second\n"), std::string::npos);

  Click(form_->ButtonAbbruch);
  EXPECT_FALSE(form_->Process->Running());
  EXPECT_EQ(kill(terminal, 0), -1);
  EXPECT_TRUE(form_->BitBtnStart->Enabled());
  EXPECT_FALSE(form_->ButtonAbbruch->Enabled());
  EXPECT_EQ(Status(), "Ende / Abbruch angefordert.");

  // Stop with nothing running still resets the buttons and the status line.
  form_->StatusBar->SetPanelText(0, "x");
  form_->ButtonAbbruch->SetEnabled(true);
  Click(form_->ButtonAbbruch);
  EXPECT_FALSE(form_->ButtonAbbruch->Enabled());
  EXPECT_EQ(Status(), "Ende / Abbruch angefordert.");
}

// Whether the thread waits, blocked, for a child to end; also true where the
// kernel does not tell (no symbol in wchan), so that no test waits for ever.
bool WaitsForAChild(pid_t thread) {
  std::string where = ReadFile("/proc/self/task/" + std::to_string(thread) + "/wchan");
  while (!where.empty() && std::isspace(static_cast<unsigned char>(where.back()))) where.pop_back();
  return where == "do_wait" || where.empty() || where == "0" || where[0] == '<';
}

// A Start while the start-up's chmod still runs (a busy machine, a quick click,
// or the start-up step run again by a Start with an empty field) starts the
// terminal once chmod has ended, on the script chmod made executable. The
// gated chmod lets go only once Start waits for it.
TEST_F(FormTest, StartDuringThePermissionStepStartsTheTerminalOnceItHasEnded) {
  for (const bool again_by_empty_start : {false, true}) {
    SCOPED_TRACE(again_by_empty_start);
    StandInPath path(true, true);
    // Not executable: only the permission step makes it so again.
    fs::permissions(kSkriptPfad, fs::perms::owner_read | fs::perms::owner_write);
    if (again_by_empty_start) {
      form_->EditBefehl->SetText("");
      DialogAnswerer answer(GTK_RESPONSE_OK);
      Click(form_->BitBtnStart);
      ASSERT_TRUE(answer.Seen().shown);
    } else {
      form_->FormCreate(form_);
    }
    const pid_t permission_step = form_->Process->ProcessId();
    ASSERT_TRUE(form_->Process->Running());
    form_->EditBefehl->SetText("echo marker");
    std::atomic<bool> gate_opened = false;
    auto open_gate_once = [&] {
      if (!gate_opened.exchange(true)) path.OpenGate();
    };
    const pid_t gui_thread = gettid();
    std::thread opener([&] {
      while (!gate_opened && !WaitsForAChild(gui_thread)) usleep(1000);
      open_gate_once();
    });
    Click(form_->BitBtnStart);
    open_gate_once();  // a Start that did not wait
    opener.join();
    EXPECT_NE(form_->Process->ProcessId(), permission_step);
    EXPECT_EQ(kill(permission_step, 0), -1);  // ended and reaped
    EXPECT_EQ(Status(), kStartedMessage);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(path.ArgsFile()); }));
    EXPECT_EQ(ReadFile(path.ModeFile()), "700\n");
    Click(form_->ButtonAbbruch);
  }
}

TEST_F(FormTest, MissingTerminalGoesToTheErrorDialog) {
  StandInPath path(false);
  form_->StatusBar->SetPanelText(0, "before");
  DialogAnswerer answer(GTK_RESPONSE_OK);
  Click(form_->BitBtnStart);
  EXPECT_TRUE(answer.Seen().shown);
  EXPECT_EQ(answer.Seen().title, "Ventrobik");
  EXPECT_EQ(answer.Seen().type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(answer.Seen().text,
            "Executable not found: \"xterm\".\n\nPress OK to ignore and risk data corruption.\n"
            "Press Abort to kill the program.");
  EXPECT_EQ(answer.Seen().buttons, "_OK|_Abort");
  EXPECT_EQ(Status(), "before");
  EXPECT_TRUE(form_->ButtonAbbruch->Enabled());
  EXPECT_FALSE(form_->Process->Running());
}

TEST_F(FormTest, WebPageButtonDisablesStartUntilAPresetOrStop) {
  StandInPath path(false);
  DialogAnswerer answer(GTK_RESPONSE_OK);  // in case no browser is installed here
  Click(form_->ButtonInternet);
  const std::string caption = form_->ButtonInternet->Caption();
  EXPECT_EQ(form_->EditBefehl->Text(), caption);
  EXPECT_EQ(Status(), "Befehl \"" + caption + "\" gewählt.");
  EXPECT_FALSE(form_->BitBtnStart->Enabled());
  // Typing does not enable Start; a preset does.
  gtk_entry_set_text(GTK_ENTRY(form_->EditBefehl->Widget()), "ls");
  Pump();
  EXPECT_FALSE(form_->BitBtnStart->Enabled());
  Click(form_->ButtonGeraete);
  EXPECT_TRUE(form_->BitBtnStart->Enabled());
}

// Other programs' windows keep appearing over the status bar, under the
// pointer, and vanish when their programs end, while clicks change the status
// line, also to texts it cuts short. The program must not end over X errors
// about those windows (GTK ends it with status 1 on any it does not expect).
TEST_F(FormTest, StatusChangesSurviveOtherProgramsWindowsVanishingUnderThePointer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto clicks_while_windows_vanish = [this] {
    StandInPath path(true);
    GtkWidget* bar = form_->StatusBar->Widget();
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(bar), &x, &y);
    const GtkAllocation status = AllocationOf(bar);
    x += status.x + 100;
    y += status.y + 2;
    const std::string place[] = {std::to_string(x), std::to_string(y), "300",
                                 std::to_string(status.height - 4)};
    const pid_t others = fork();
    if (others == 0) {
      // Ends with this test's process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl(VANISHING_WINDOWS, VANISHING_WINDOWS, place[0].c_str(), place[1].c_str(),
            place[2].c_str(), place[3].c_str(), nullptr);
      _exit(127);
    }
    gui_test::WarpPointer(bar, x + 150, y + 5);
    bool cut_seen = false;
    for (int round = 0; round < 300; ++round) {
      Click(form_->BitBtnStart);
      PumpUntil([&] { return form_->StatusBar->PanelTextCut(0); }, std::chrono::milliseconds(20));
      cut_seen = cut_seen || form_->StatusBar->PanelTextCut(0);
      Click(form_->ButtonAbbruch);
      Click(form_->ButtonUpdate);
    }
    kill(others, SIGKILL);
    waitpid(others, nullptr, 0);
    return cut_seen;
  };
  // Status 3: the status line never cut a text short, so no tooltip was at stake.
  EXPECT_EXIT(std::exit(clicks_while_windows_vanish() ? 0 : 3), ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------------ captions and dialogs

TEST(Captions, AmpersandsAndUnderscoresBecomeGtkMnemonics) {
  const std::pair<const char*, const char*> cases[] = {
      {"a && b", "a & b"}, {"&Datei", "_Datei"},          {"snake_case", "snake__case"},
      {"&&&x", "&_x"},     {"ends with &", "ends with "}, {"", ""},
  };
  for (const auto& [caption, mnemonic] : cases) {
    EXPECT_EQ(platform::MnemonicFromCaption(caption), mnemonic) << caption;
  }
}

// ------------------------------------------------------------------ controls and their parent

// A panel released before the controls placed on it (their owner, not the
// panel, releases them) leaves them whole and without a parent, ready to be
// placed again.
TEST(Controls, PanelReleasedBeforeItsControlsLeavesThemWithoutAParent) {
  platform::TForm form(nullptr);
  auto* panel = new platform::TPanel(&form);
  panel->SetParent(&form);
  auto* button = new platform::TButton(&form);
  button->SetParent(panel);
  delete panel;
  EXPECT_EQ(button->Parent(), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(button->Widget()), nullptr);
  button->SetParent(&form);
  EXPECT_EQ(form.Controls(), std::vector<platform::TControl*>{button});
  EXPECT_NE(gtk_widget_get_parent(button->Widget()), nullptr);
  delete button;
  EXPECT_TRUE(form.Controls().empty());
}

// ------------------------------------------------------------------ a theme chosen while it runs

// What the theme and the program's fitting made of each control's frame.
std::string FrameOf(platform::TControl* control) {
  GtkWidget* widget = control->Widget();
#if GTK_CHECK_VERSION(3, 0, 0)
  if (!GTK_IS_BUTTON(widget) && !GTK_IS_ENTRY(widget)) return "";
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  const GtkStateFlags state = gtk_style_context_get_state(context);
  GtkBorder padding, border;
  gtk_style_context_get_padding(context, state, &padding);
  gtk_style_context_get_border(context, state, &border);
  int min_width = 0, min_height = 0;
  gtk_style_context_get(context, state, "min-width", &min_width, "min-height", &min_height,
                        nullptr);
  auto sides = [](const GtkBorder& b) {
    return std::to_string(b.left) + " " + std::to_string(b.right) + " " + std::to_string(b.top) +
           " " + std::to_string(b.bottom);
  };
  return "padding " + sides(padding) + ", border " + sides(border) + ", least " +
         std::to_string(min_width) + " x " + std::to_string(min_height);
#else
  if (GTK_IS_BUTTON(widget)) {
    const platform::ButtonPadding p = platform::ButtonPaddingOf(widget);
    return "inner " + std::to_string(p.inner_left) + " " + std::to_string(p.inner_right) + " " +
           std::to_string(p.inner_top) + " " + std::to_string(p.inner_bottom) + ", focus " +
           std::to_string(p.focus_width) + " " + std::to_string(p.focus_padding) + ", thickness " +
           std::to_string(p.xthickness) + " " + std::to_string(p.ythickness);
  }
  if (GTK_IS_ENTRY(widget)) {
    const GtkBorder* own = gtk_entry_get_inner_border(GTK_ENTRY(widget));
    return "own inner border " +
           (own != nullptr ? std::to_string(own->top) + " " + std::to_string(own->bottom)
                           : std::string("none")) +
           ", ythickness " + std::to_string(gtk_widget_get_style(widget)->ythickness);
  }
  return "";
#endif
}

// A theme chosen while the window is open (the desktop's settings can change
// it at any time) leaves the window as it would be if opened under that
// theme: what was fitted for the earlier theme does not stay. Two themes of
// the test's own: one with thick frames, wide inner borders and no focus line,
// under which the captions and the field's text need less padding, and one
// with GTK's defaults. The theme is the whole program's: this test runs in a
// process of its own (see tests/CMakeLists.txt).
TEST(ThemeChange, WindowLooksAsIfOpenedUnderTheNewTheme) {
  test_support::TempDir prefix;
  const fs::path themes = fs::path(prefix.path()) / "share" / "themes";
#if GTK_CHECK_VERSION(3, 0, 0)
  fs::create_directories(themes / "Thick" / "gtk-3.0");
  fs::create_directories(themes / "Plain" / "gtk-3.0");
  std::ofstream(themes / "Thick" / "gtk-3.0" / "gtk.css") << gui_test::kCrampedFrames;
  std::ofstream(themes / "Plain" / "gtk-3.0" / "gtk.css");
#else
  fs::create_directories(themes / "Thick" / "gtk-2.0");
  fs::create_directories(themes / "Plain" / "gtk-2.0");
  std::ofstream(themes / "Thick" / "gtk-2.0" / "gtkrc")
      << "style \"thick\" {" << gui_test::kCrampedFrames
      << "}\nclass \"GtkWidget\" style \"thick\"\n";
  std::ofstream(themes / "Plain" / "gtk-2.0" / "gtkrc");
#endif
  setenv("GTK_DATA_PREFIX", prefix.path().c_str(), 1);
  const auto use_theme = [](const char* name) {
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", name, nullptr);
    Pump();
  };
  const auto shown_form = [] {
    auto* form = new TFormVentrobik(platform::Application);
    form->Show();
    EXPECT_TRUE(PumpUntil([form] { return gtk_widget_get_mapped(form->Widget()); }));
    Pump();
    return form;
  };

  use_theme("Thick");
  TFormVentrobik* changed = shown_form();
  const std::string thick = FrameOf(changed->ButtonInstall);
  use_theme("Plain");
  TFormVentrobik* fresh = shown_form();
  gui_test::WaitForFrame(changed->Widget());
  ASSERT_NE(thick, FrameOf(fresh->ButtonInstall)) << "the thick theme made no difference";
  const auto& controls = changed->PanelComputer->Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(FrameOf(controls[i]), FrameOf(fresh->PanelComputer->Controls()[i]))
        << controls[i]->Name();
  }
  delete changed;
  delete fresh;
  Pump();
}

}  // namespace

// The look of the controls under a theme: the colour and padding arithmetic,
// then the main window and small layouts under a deliberately hostile theme
// (dark colours, thick frames, wide inner borders, no focus line), the kind of
// theme that made captions lose their descenders and text vanish on the
// stored colours. The theme is parsed once for this whole test program.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_support.hpp"
#include "platform/gui/application.hpp"
#include "platform/gui/layout.hpp"
#include "platform/look/paint.hpp"
#include "unit1/unit1.hpp"

using gui_test::AllocationOf;
using gui_test::CommonestColour;
using gui_test::LayoutErrorOf;
using gui_test::Pump;
using gui_test::PumpUntil;
using gui_test::Replaced;
using gui_test::TextColourOf;
using platform::ButtonPadding;
using platform::ContrastRatio;
using platform::FieldFrame;
using platform::Rgb;

namespace {

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};
constexpr Rgb kMoneyGreen{0xC0, 0xDC, 0xC0}, kCream{0xFF, 0xFB, 0xF0}, kSkyBlue{0xA6, 0xCA, 0xF0};

// ------------------------------------------------------------------ colours

TEST(Contrast, FollowsTheAccessibilityGuidelinesFormula) {
  struct Case {
    Rgb a, b;
    double ratio;
  };
  const Case cases[] = {
      {kBlack, kWhite, 21.0},
      {kWhite, kBlack, 21.0},
      {kSkyBlue, kSkyBlue, 1.0},
      // The grey that just passes 4.5:1 on white, and the one just below it.
      {{0x76, 0x76, 0x76}, kWhite, 4.54},
      {{0x77, 0x77, 0x77}, kWhite, 4.48},
      // Low channel values lie on the linear part of the sRGB curve.
      {{0x0A, 0x0A, 0x0A}, kBlack, 1.06},
      // What a dark theme did: white text on the cream instructions.
      {kWhite, kCream, 1.03},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.005)
        << platform::HexColor(c.a) << " on " << platform::HexColor(c.b);
  }
}

TEST(Contrast, ReadableTextOnEveryBackground) {
  // Black or white reaches 4.5:1 on any colour; a grid over the colour cube.
  for (int red = 0; red < 256; red += 15) {
    for (int green = 0; green < 256; green += 15) {
      for (int blue = 0; blue < 256; blue += 15) {
        const Rgb background{red, green, blue};
        const Rgb text = platform::ReadableOn(background);
        ASSERT_TRUE(text == kBlack || text == kWhite);
        ASSERT_GE(ContrastRatio(text, background), 4.5) << platform::HexColor(background);
        const Rgb other = text == kBlack ? kWhite : kBlack;
        ASSERT_GE(ContrastRatio(text, background), ContrastRatio(other, background));
      }
    }
  }
  const std::pair<Rgb, Rgb> stored[] = {{kMoneyGreen, kBlack},
                                        {kCream, kBlack},
                                        {kSkyBlue, kBlack},
                                        {{0x27, 0x2B, 0x2D}, kWhite},
                                        {{0x00, 0x00, 0xFF}, kWhite}};
  for (const auto& [background, text] : stored) {
    EXPECT_EQ(platform::ReadableOn(background), text) << platform::HexColor(background);
  }
}

TEST(FaceColors, ShadesOfTheStoredColourWithReadableTextAndADimDisabledLook) {
  for (const Rgb stored : {kSkyBlue, kMoneyGreen, kCream, Rgb{0x20, 0x30, 0x60}, kWhite, kBlack}) {
    SCOPED_TRACE(platform::HexColor(stored));
    const platform::StateColors colors = platform::FaceColors(stored);
    const Rgb* bg = colors.background;
    EXPECT_EQ(bg[platform::kStateNormal], stored);
    // Under the pointer and pressed: other shades, different from each other.
    EXPECT_NE(bg[platform::kStatePrelight], stored);
    EXPECT_NE(bg[platform::kStateActive], stored);
    EXPECT_NE(bg[platform::kStatePrelight], bg[platform::kStateActive]);
    EXPECT_EQ(bg[platform::kStateSelected], bg[platform::kStateActive]);
    for (platform::State state : {platform::kStateNormal, platform::kStatePrelight,
                                  platform::kStateActive, platform::kStateSelected}) {
      EXPECT_GE(ContrastRatio(colors.text[state], bg[state]), 4.5) << state;
    }
    // Disabled: another face, and a caption that is dimmer but still there.
    const double disabled =
        ContrastRatio(colors.text[platform::kStateInsensitive], bg[platform::kStateInsensitive]);
    EXPECT_NE(bg[platform::kStateInsensitive], stored);
    EXPECT_LT(disabled, ContrastRatio(colors.text[platform::kStateNormal], stored));
    EXPECT_GE(disabled, 1.8);
  }
}

// ------------------------------------------------------------------ padding

TEST(PaddingToFit, ShrinksInnerBorderThenFocusPaddingThenThickness) {
  // Paddings as themes set them: thickness x/y, inner border l r t b, focus line and padding.
  const ButtonPadding gtk{2, 2, 1, 1, 1, 1, 1, 1};
  const ButtonPadding adwaita{2, 2, 4, 4, 4, 4, 1, 1};
  const ButtonPadding arc{4, 4, 1, 1, 1, 1, 1, 1};
  const ButtonPadding breeze{4, 5, 1, 1, 1, 1, 0, 1};
  const ButtonPadding uneven{2, 2, 1, 1, 3, 2, 1, 1};
  struct Case {
    const char* what;
    ButtonPadding padding;
    int width, height, need_width, need_height;
    ButtonPadding expected;
  };
  const Case cases[] = {
      {"fits already", gtk, 208, 25, 159, 15, gtk},
      {"inner border alone", adwaita, 208, 25, 159, 15, {2, 2, 4, 4, 1, 1, 1, 1}},
      {"and the focus padding", arc, 208, 25, 159, 15, {4, 4, 1, 1, 0, 0, 1, 0}},
      {"without a focus line", breeze, 208, 25, 159, 15, {4, 5, 1, 1, 0, 0, 0, 0}},
      {"and the thickness, for a larger font", arc, 208, 25, 159, 21, {4, 1, 1, 1, 0, 0, 1, 0}},
      {"the larger side first", uneven, 208, 25, 159, 13, {2, 2, 1, 1, 2, 2, 1, 1}},
      {"across", adwaita, 112, 25, 110, 15, {0, 2, 0, 0, 1, 1, 1, 0}},
      {"as far as it goes", arc, 20, 25, 40, 40, {0, 0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ButtonPadding fit =
        platform::PaddingToFit(c.padding, c.width, c.height, c.need_width, c.need_height);
    EXPECT_EQ(fit, c.expected);
    if (c.need_height <= c.height - 2 * c.padding.focus_width) {
      EXPECT_GE(platform::ChildHeight(fit, c.height), c.need_height);
    }
    if (c.need_width <= c.width - 2 * c.padding.focus_width) {
      EXPECT_GE(platform::ChildWidth(fit, c.width), c.need_width);
    }
  }
}

TEST(FrameToFit, DropsTheInnerBorderAboveAndBelowThenThinsTheFrame) {
  // Frames as themes set them: thickness, focus line outside the frame, inner border l r t b.
  const FieldFrame gtk{2, 0, 2, 2, 2, 2};
  const FieldFrame thick{4, 0, 2, 2, 2, 2};
  const FieldFrame outside_focus{2, 1, 2, 2, 2, 2};
  const FieldFrame uneven{2, 0, 3, 1, 3, 0};
  const FieldFrame no_inner{2, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    FieldFrame frame;
    int height, need_height;
    FieldFrame expected;
  };
  const Case cases[] = {
      {"fits already", gtk, 23, 15, gtk},
      {"fits exactly", gtk, 22, 14, gtk},
      {"inner border alone", gtk, 21, 15, {2, 0, 2, 2, 0, 0}},
      {"only what lies above and below", uneven, 19, 14, {2, 0, 3, 1, 0, 0}},
      {"and a thinner frame, the text centred", thick, 21, 15, {3, 0, 2, 2, 0, 0}},
      {"the focus line outside counts", outside_focus, 21, 17, {1, 1, 2, 2, 0, 0}},
      {"no inner border to give", no_inner, 19, 16, {1, 0, 0, 0, 0, 0}},
      {"as far as it goes", outside_focus, 10, 15, {0, 1, 2, 2, 0, 0}},
      {"no frame to thin", {0, 0, 1, 1, 1, 1}, 14, 15, {0, 0, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FieldFrame fit = platform::FrameToFit(c.frame, c.height, c.need_height);
    EXPECT_EQ(fit, c.expected);
    const int room =
        c.height - 2 * (fit.ythickness + fit.focus_outside) - fit.inner_top - fit.inner_bottom;
    if (c.need_height <= c.height - 2 * c.frame.focus_outside) {
      EXPECT_GE(room, c.need_height);
    }
  }
}

// ------------------------------------------------------------------ under a hostile theme

#if GTK_CHECK_VERSION(3, 0, 0)
// A theme's CSS (a provider for the whole screen, above GTK's own theme).
const std::string kHostileTheme = std::string(R"(
* { color: #EEEEEC; background-color: #272B2D; background-image: none; text-shadow: none; }
*:disabled { color: #808080; }
button:hover { background-color: #303436; }
button:active { background-color: #1B1F21; }
button:focus { outline-width: 0; }
textview text { background-color: #202020; color: #FFFFFF; }
)") + gui_test::kCrampedFrames;
#else
const std::string kHostileTheme = std::string(R"(
style "hostile" {
  fg[NORMAL] = "#EEEEEC"
  fg[INSENSITIVE] = "#808080"
  text[NORMAL] = "#FFFFFF"
  bg[NORMAL] = "#272B2D"
  bg[PRELIGHT] = "#303436"
  bg[ACTIVE] = "#1B1F21"
  base[NORMAL] = "#202020")") + gui_test::kCrampedFrames +
                                  R"(}
class "GtkWidget" style "hostile"
)";
#endif

#if !GTK_CHECK_VERSION(3, 0, 0)
Rgb ToRgb(const GdkColor& color) {
  return Rgb{color.red >> 8, color.green >> 8, color.blue >> 8};
}
#endif

// Parses the hostile theme before the first test runs.
class HostileThemeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
#if GTK_CHECK_VERSION(3, 0, 0)
    GtkCssProvider* theme = gtk_css_provider_new();
    ASSERT_TRUE(gtk_css_provider_load_from_data(theme, kHostileTheme.c_str(), -1, nullptr));
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(theme),
                                              GTK_STYLE_PROVIDER_PRIORITY_SETTINGS);
    g_object_unref(theme);
#else
    gtk_rc_parse_string(kHostileTheme.c_str());
    gtk_rc_reset_styles(gtk_settings_get_default());
#endif
  }
};
[[maybe_unused]] ::testing::Environment* const kHostileThemeEnvironment =
    ::testing::AddGlobalTestEnvironment(new HostileThemeEnvironment);

// The main window, shown under the hostile theme.
class HostileTheme : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = new TFormVentrobik(platform::Application);
    form_->Show();
    ASSERT_TRUE(PumpUntil([this] { return gtk_widget_get_mapped(form_->Widget()); }));
    Pump();
  }
  void TearDown() override {
    delete form_;
    Pump();
  }
  TFormVentrobik* form_ = nullptr;
};

TEST_F(HostileTheme, EveryCaptionAndTheFieldsTextFitTheStoredSizes) {
  for (platform::TControl* control : form_->PanelComputer->Controls()) {
    GtkWidget* widget = control->Widget();
    SCOPED_TRACE(control->Name());
    if (!GTK_IS_LABEL(widget)) {  // a label takes the size of its text
      EXPECT_EQ(AllocationOf(widget).height, control->Height());
      EXPECT_EQ(AllocationOf(widget).width, control->Width());
    }
    GtkWidget* label = GTK_IS_BUTTON(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : widget;
    if (!GTK_IS_LABEL(label)) continue;
    const GtkRequisition need = gui_test::RequestOf(label);
    EXPECT_GE(AllocationOf(label).height, need.height);
    EXPECT_GE(AllocationOf(label).width, need.width);
  }
  // The field's text lies whole inside its text window.
  GtkEntry* entry = GTK_ENTRY(form_->EditBefehl->Widget());
  PangoRectangle text;
  pango_layout_get_pixel_extents(gtk_entry_get_layout(entry), nullptr, &text);
  gint area_y = 0, area_height = 0, layout_y = 0;
#if GTK_CHECK_VERSION(3, 0, 0)
  GdkRectangle area;
  gtk_entry_get_text_area(entry, &area);
  area_y = area.y;
  area_height = area.height;
#else
  gdk_window_get_position(entry->text_area, nullptr, &area_y);
  gdk_drawable_get_size(entry->text_area, nullptr, &area_height);
#endif
  gtk_entry_get_layout_offsets(entry, nullptr, &layout_y);
  EXPECT_GE(layout_y + text.y, area_y);
  EXPECT_LE(layout_y + text.y + text.height, area_y + area_height);
}

TEST_F(HostileTheme, StoredColoursShowWithReadableTextAndAFocusLine) {
  EXPECT_EQ(CommonestColour(form_->PanelComputer->Widget(), 2), kMoneyGreen);
  EXPECT_EQ(CommonestColour(form_->MemoAnleitung->Widget(), 0), kCream);
  GtkWidget* web = form_->ButtonInternet->Widget();
  EXPECT_EQ(CommonestColour(web, 3), kSkyBlue);
  // Text colours against what is behind them.
  const struct {
    const char* what;
    Rgb text, background;
  } texts[] = {
      {"label on the panel", TextColourOf(form_->LabelBefehl->Widget()), kMoneyGreen},
      {"instructions", gui_test::FieldTextColourOf(form_->MemoAnleitung->Widget()), kCream},
      {"web-page caption", TextColourOf(gtk_bin_get_child(GTK_BIN(web))), kSkyBlue},
  };
  for (const auto& text : texts) {
    EXPECT_GE(ContrastRatio(text.text, text.background), 4.5) << text.what;
  }
  // Other controls keep the theme's look; the coloured face shows its focus
  // with a line, although the theme draws none.
#if GTK_CHECK_VERSION(3, 0, 0)
  EXPECT_EQ(CommonestColour(form_->ButtonInstall->Widget(), 3), (Rgb{0x27, 0x2B, 0x2D}));
  GtkStyleContext* context = gtk_widget_get_style_context(web);
  gtk_style_context_save(context);
  gtk_style_context_set_state(context, GTK_STATE_FLAG_FOCUSED);
  gint focus_line = 0;
  GtkBorderStyle focus_style = GTK_BORDER_STYLE_NONE;
  gtk_style_context_get(context, GTK_STATE_FLAG_FOCUSED, "outline-width", &focus_line,
                        "outline-style", &focus_style, nullptr);
  gtk_style_context_restore(context);
  EXPECT_NE(focus_style, GTK_BORDER_STYLE_NONE);
#else
  EXPECT_EQ(ToRgb(gtk_widget_get_style(form_->ButtonInstall->Widget())->bg[GTK_STATE_NORMAL]),
            (Rgb{0x27, 0x2B, 0x2D}));
  gint focus_line = 0;
  gtk_widget_style_get(web, "focus-line-width", &focus_line, nullptr);
#endif
  EXPECT_EQ(focus_line, 1);
}

#if GTK_CHECK_VERSION(3, 0, 0)
// The pixels that the widget shows on the screen now, `inset` pixels in from
// its edges, as last drawn (nothing is drawn anew for them).
std::vector<Rgb> PixelsShown(GtkWidget* widget, int inset) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  gdk_display_sync(gtk_widget_get_display(widget));
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(gtk_widget_get_window(widget), a.x + inset, a.y + inset,
                                 a.width - 2 * inset, a.height - 2 * inset);
  std::vector<Rgb> pixels;
  const guchar* data = gdk_pixbuf_get_pixels(shot);
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
      const guchar* p =
          data + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
      pixels.push_back(Rgb{p[0], p[1], p[2]});
    }
  }
  g_object_unref(shot);
  return pixels;
}

// GTK 3 shows the focus only once a key is pressed in the window; a key that
// moves no focus (Shift) must still bring the coloured face's focus line at
// once, and the line goes when the window stops showing the focus.
TEST_F(HostileTheme, FocusLineComesAndGoesAsTheWindowShowsTheFocus) {
  GtkWidget* web = form_->ButtonInternet->Widget();
  gdk_window_focus(gtk_widget_get_window(form_->Widget()), GDK_CURRENT_TIME);
  ASSERT_TRUE(PumpUntil([this] { return gtk_window_has_toplevel_focus(form_->Window()); }));
  gtk_window_set_focus_visible(form_->Window(), FALSE);
  gtk_widget_grab_focus(web);
  ASSERT_TRUE(PumpUntil([web] { return gtk_widget_has_focus(web); }));
  EXPECT_EQ(CommonestColour(web, 2), kSkyBlue);  // drawn anew, with the focus hidden
  const std::vector<Rgb> hidden = PixelsShown(web, 2);
  // Pixels that differ from the face without the line, in a colour that
  // stands out against the face.
  const auto line_shown = [&] {
    const std::vector<Rgb> now = PixelsShown(web, 2);
    for (std::size_t i = 0; i < now.size() && i < hidden.size(); ++i) {
      if (now[i] != hidden[i] && ContrastRatio(now[i], kSkyBlue) >= 3.0) return true;
    }
    return false;
  };
  gtk_window_set_focus_visible(form_->Window(), TRUE);
  EXPECT_TRUE(PumpUntil(line_shown, std::chrono::milliseconds(2000))) << "no focus line drawn";
  gtk_window_set_focus_visible(form_->Window(), FALSE);
  EXPECT_TRUE(
      PumpUntil([&] { return PixelsShown(web, 2) == hidden; }, std::chrono::milliseconds(2000)))
      << "the focus line stays";
}
#endif

TEST_F(HostileTheme, ColouredFaceTakesShadesUnderThePointerPressedAndDisabled) {
  GtkWidget* web = form_->ButtonInternet->Widget();
  const platform::StateColors colors = platform::FaceColors(kSkyBlue);
  for (platform::State state :
       {platform::kStatePrelight, platform::kStateActive, platform::kStateNormal}) {
    gui_test::ShowState(web, state);
    EXPECT_EQ(CommonestColour(web, 3), colors.background[state]) << state;
  }
  form_->ButtonInternet->SetEnabled(false);
  EXPECT_EQ(CommonestColour(web, 3), colors.background[platform::kStateInsensitive]);
  EXPECT_EQ(TextColourOf(gtk_bin_get_child(GTK_BIN(web)), true),
            colors.text[platform::kStateInsensitive]);
}

// ------------------------------------------------------------------ labels and the status bar

class TFormSmall : public platform::TForm {
 public:
  explicit TFormSmall(platform::TComponent* owner) : TForm(owner) {}
  platform::TPanel* Panel = nullptr;
  platform::TLabel* LabelName = nullptr;
  platform::TEdit* EditName = nullptr;
  platform::TStatusBar* Bar = nullptr;

  platform::LayoutBindings Bindings() {
    return {.members = {{"Panel", platform::BindMember(Panel)},
                        {"LabelName", platform::BindMember(LabelName)},
                        {"EditName", platform::BindMember(EditName)},
                        {"Bar", platform::BindMember(Bar)}},
            .handlers = {}};
  }
};

constexpr const char* kSmall = R"(object FormSmall: TFormSmall
  ClientWidth = 400
  ClientHeight = 120
  object Panel: TPanel
    Width = 400
    Height = 90
    Color = clMoneyGreen
    object LabelName: TLabel
      Left = 8
      Top = 8
      Caption = 'Name:'
      FocusControl = EditName
    end
    object EditName: TEdit
      Left = 60
      Top = 8
      Width = 200
      Height = 23
    end
  end
  object Bar: TStatusBar
    Height = 21
    Panels = <
      item
        Width = 150
      end>
  end
end
)";

// The status bar's first panel.
GtkWidget* FirstPanel(platform::TStatusBar* bar) {
  GtkWidget* first = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar->Widget()));
  for (GList* item = children; item != nullptr && first == nullptr; item = item->next) {
    auto* panel = static_cast<GtkWidget*>(item->data);
    if (std::string(gtk_widget_get_name(panel)) != "ventrobik-statusbar-grip") first = panel;
  }
  g_list_free(children);
  return first;
}

// Small layouts, shown under the hostile theme.
class SmallForm : public ::testing::Test {
 protected:
  std::unique_ptr<TFormSmall> Build(const std::string& layout) {
    auto form = std::make_unique<TFormSmall>(nullptr);
    platform::ReadLayout(*form, "TFormSmall", layout, form->Bindings());
    form->Show();
    EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(form->Widget()); }));
    Pump();
    return form;
  }
};

TEST_F(SmallForm, LabelNamesItsFocusControlWithoutAnAccessKey) {
  auto form = Build(kSmall);
  GtkLabel* label = GTK_LABEL(form->LabelName->Widget());
  EXPECT_EQ(gtk_label_get_mnemonic_widget(label), form->EditName->Widget());
  EXPECT_EQ(gtk_label_get_mnemonic_keyval(label), static_cast<guint>(GDK_KEY_VoidSymbol));
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(form->EditName->Widget())), "Name:");
  // A name of the field's own wins; the label on the green panel reads in black,
  // although the theme writes in white.
  auto named = Build(Replaced(kSmall, "      Height = 23\n",
                              "      Height = 23\n      AccessibleName = 'Eingabe'\n"));
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(named->EditName->Widget())),
               "Eingabe");
  EXPECT_EQ(TextColourOf(form->LabelName->Widget()), kBlack);
}

TEST_F(SmallForm, UnknownFocusControlIsALayoutError) {
  TFormSmall form(nullptr);
  EXPECT_EQ(LayoutErrorOf([&] {
              platform::ReadLayout(
                  form, "TFormSmall",
                  Replaced(kSmall, "FocusControl = EditName", "FocusControl = EditNone"),
                  form.Bindings());
            }),
            "line 8: LabelName: FocusControl: no control EditNone");
}

TEST_F(SmallForm, StatusTextLongerThanItsPanelIsTheTooltipOnlyWhileHintsShow) {
  for (const bool show_hint : {true, false}) {
    SCOPED_TRACE(show_hint);
    auto form = Build(
        show_hint ? Replaced(kSmall, "  ClientWidth", "  ShowHint = True\n  ClientWidth") : kSmall);
    platform::TStatusBar* bar = form->Bar;
    const std::string long_text = "Ein Statustext, der viel länger ist als sein Feld breit";
    const std::string other_long = long_text + ", und noch länger";
    for (const std::string& text : {long_text, std::string("kurz"), long_text, other_long}) {
      bar->SetPanelText(0, text);
      const bool cut = text != "kurz";
      ASSERT_TRUE(PumpUntil([&] { return bar->PanelTextCut(0) == cut; })) << text;
      Pump();
      const std::string expected = cut && show_hint ? text : std::string();
      EXPECT_EQ(bar->PanelHint(0), expected) << text;
      // What the pointer resting on the panel shows; it takes a while to see
      // that nothing shows (20 times the tooltip delay that the look sets), so
      // without hints only for the first text.
      if (text == long_text || show_hint) {
        EXPECT_EQ(gui_test::TooltipShownOver(
                      FirstPanel(bar), std::chrono::milliseconds(expected.empty() ? 400 : 5000)),
                  expected)
            << text;
      }
    }
  }
}

}  // namespace

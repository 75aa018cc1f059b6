#include "platform/gui/form.hpp"

#include <algorithm>

#include "platform/core/errors.hpp"
#include "platform/gui/guard.hpp"
#include "platform/gui/icon.hpp"
#include "platform/gui/resources.hpp"
#include "platform/gui/statusbar.hpp"
#include "platform/look/toolkit.hpp"

namespace platform {

TForm::TForm(TComponent* owner)
    : TWinControl(owner, gtk_window_new(GTK_WINDOW_TOPLEVEL), NewClientArea()),
      vbox_(NewBox(GTK_ORIENTATION_VERTICAL)) {
  // Neither the window nor its client area requests a size of its own, so the
  // window can be made smaller than its controls and its status bar (which are
  // then cut off at the right and bottom).
  gtk_widget_set_size_request(Widget(), 0, 0);
  GtkWidget* client = Container();
  gtk_box_pack_start(GTK_BOX(vbox_), client, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(Widget()), vbox_);
  gtk_widget_show(client);
  gtk_widget_show(vbox_);
  // Closing the window, and its destruction by another X client, close the
  // form; GTK destroys no widget either way (the form releases its own).
  auto* close = +[](GtkWidget*, GdkEvent*, gpointer form) -> gboolean {
    Guarded([form] {
      auto* self = static_cast<TForm*>(form);
      if (self->on_close_) self->on_close_();
    });
    return TRUE;
  };
  g_signal_connect(Widget(), "delete-event", G_CALLBACK(close), this);
  g_signal_connect(Widget(), "destroy-event", G_CALLBACK(close), this);
}

TForm::~TForm() {
  // Release the child controls while the window still exists, then the window.
  while (!Components().empty()) delete Components().back();
  gtk_widget_destroy(Widget());
}

std::string TForm::Caption() const {
  const gchar* title = gtk_window_get_title(Window());  // none until one is set
  return title != nullptr ? title : "";
}

void TForm::SetCaption(const std::string& caption) {
  gtk_window_set_title(Window(), caption.c_str());
}

void TForm::SetClientSize(int width, int height) {
  client_width_ = width;
  client_height_ = height;
  SetDefaultSize(0);
}

void TForm::SetDefaultSize(int extra_height) {
  gtk_window_set_default_size(Window(), client_width_ > 0 ? client_width_ : -1,
                              client_height_ > 0 ? client_height_ + extra_height : -1);
}

void TForm::Show() {
  gtk_window_set_position(Window(), screen_center_ ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  if (!gtk_widget_get_realized(Widget())) {  // fonts and theme are final now
    FitText();
    MakeRoomForStatusBar();
  }
  gtk_widget_show(Widget());
}

namespace {

// The lowest bottom edge of the controls in a container, those on panels
// included, in the coordinates of the container's top; the status bar does not
// count.
int LowestControlBottom(const TWinControl& container, int top) {
  int lowest = top;
  for (const TControl* control : container.Controls()) {
    if (const auto* inner = dynamic_cast<const TWinControl*>(control)) {
      lowest = std::max(lowest, LowestControlBottom(*inner, top + inner->Top()));
    } else if (dynamic_cast<const TStatusBar*>(control) == nullptr) {
      lowest = std::max(lowest, top + control->Top() + control->Height());
    }
  }
  return lowest;
}

}  // namespace

void TForm::MakeRoomForStatusBar() {
  if (client_height_ <= 0) return;
  for (TControl* control : Controls()) {
    if (dynamic_cast<TStatusBar*>(control) == nullptr) continue;
    const GtkRequisition requisition = PreferredSize(control->Widget());
    const int missing = requisition.height - (client_height_ - LowestControlBottom(*this, 0));
    if (missing > 0) SetDefaultSize(missing);
  }
}

void TForm::Hide() {
  gtk_widget_hide(Widget());
}

void TForm::DoCreate() {
  if (on_create_) Guarded([this] { on_create_(this); });
}

void TForm::PlaceControl(TControl* control) {
  // A status bar sits at the bottom edge across the whole width; all other
  // controls keep their stored places.
  if (dynamic_cast<TStatusBar*>(control) != nullptr) {
    gtk_box_pack_end(GTK_BOX(vbox_), control->Widget(), FALSE, FALSE, 0);
  } else {
    TWinControl::PlaceControl(control);
  }
}

void TForm::MoveControl(TControl* control) {
  if (gtk_widget_get_parent(control->Widget()) != vbox_) TWinControl::MoveControl(control);
}

bool TForm::SetProperty(std::string_view name, const PropertyValue& value) {
  if (name == "Caption") {
    SetCaption(value.AsString());
  } else if (name == "Width" || name == "ClientWidth") {
    SetClientSize(ToInt(value), client_height_);
  } else if (name == "Height" || name == "ClientHeight") {
    SetClientSize(client_width_, ToInt(value));
  } else if (name == "Position") {
    if (value.AsIdentifier() != "poScreenCenter") {
      throw ELayoutError("unsupported Position " + value.AsIdentifier());
    }
    screen_center_ = true;
  } else if (name == "ShowHint") {
    TControl::SetProperty(name, value);
    UpdateChildHints();
  } else if (name == "Icon.Resource") {
    GdkPixbuf* icon = LoadIcon(FindResource(value.AsString()));
    gtk_window_set_icon(Window(), icon);
    g_object_unref(icon);
  } else {
    return TWinControl::SetProperty(name, value);
  }
  return true;
}

bool TForm::SetEvent(std::string_view name, TNotifyEvent handler) {
  if (name != "OnCreate") return TWinControl::SetEvent(name, std::move(handler));
  SetOnCreate(std::move(handler));
  return true;
}

}  // namespace platform

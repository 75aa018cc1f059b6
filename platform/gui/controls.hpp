// The window's controls over GTK, one file per kind of control, as the layout
// reader and the form units use them all: the base classes (control.hpp), the
// form, the panel, the buttons, the label, the single-line and the multi-line
// field and the status bar.
#pragma once

#include "platform/gui/button.hpp"
#include "platform/gui/control.hpp"
#include "platform/gui/edit.hpp"
#include "platform/gui/form.hpp"
#include "platform/gui/label.hpp"
#include "platform/gui/memo.hpp"
#include "platform/gui/panel.hpp"
#include "platform/gui/statusbar.hpp"

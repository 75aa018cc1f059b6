#include "platform/gui/guard.hpp"

namespace platform {
namespace {

ErrorHook error_hook = nullptr;
int open_dialogs = 0;

}  // namespace

void SetErrorHook(ErrorHook hook) {
  error_hook = hook;
}

ErrorHook CurrentErrorHook() {
  return error_hook;
}

bool DialogOpen() {
  return open_dialogs > 0;
}

void DialogOpened() {
  ++open_dialogs;
}

void DialogClosed() {
  --open_dialogs;
}

}  // namespace platform

// The guard that every event handler of the window runs under, and the count
// of open modal dialogs that keeps handlers from running behind them. Below
// the controls and the dialogs: the application registers where errors go.
#pragma once

#include <exception>
#include <utility>

namespace platform {

// Where an error that leaves an event handler goes.
using ErrorHook = void (*)(std::exception_ptr error);

// Registers the hook; nullptr once the program is ending. Without a hook, no
// handler runs.
void SetErrorHook(ErrorHook hook);
ErrorHook CurrentErrorHook();

// Runs an event handler under the guard of the event loop: an error that leaves
// it never reaches GTK's C frames; it goes to the error hook. Without a hook
// (before the application starts, once the program is ending), it does not run.
template <typename Body>
void Guarded(Body&& body) noexcept {
  const ErrorHook report = CurrentErrorHook();
  if (report == nullptr) return;
  try {
    std::forward<Body>(body)();
  } catch (...) {
    report(std::current_exception());
  }
}

// Whether one of the program's modal dialogs is open. Its grab keeps the
// pointer and the keys from the program's other windows; clicks that come
// another way (an assistive technology's click action) are for the caller to
// refuse.
bool DialogOpen();
// A modal dialog opens and closes.
void DialogOpened();
void DialogClosed();

}  // namespace platform

/*
 * Keeps one application object and drives the GTK main loop through it. StartToolkit must come
 * first, since it creates the object behind the global Application pointer; a main form must be
 * set before Run, which otherwise returns at once. Closing that form leads to Terminate, which
 * ends the loop.
 */
#include "platform/application.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/dialogs.hpp"
#include "platform/icon.hpp"
#include "platform/resources.hpp"

namespace platform {
namespace {

// Owns the application object, so that it is released when the program ends,
// whether main returns or Halt ends it from inside a handler.
std::unique_ptr<TApplication> application_owner;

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
  gtk_init(argc, argv);
  application_owner = std::make_unique<TApplication>();
  Application = application_owner.get();
}

void Halt(int status) {
  std::exit(status);
}

// Clears the global pointer so that code running later during exit finds null instead of a
// dangling address.
TApplication::~TApplication() {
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
  // A Terminate that came before Run keeps the loop from starting at all.
  if (terminated_ || main_form_ == nullptr) return;
  main_form_->Show();
  SetDialogParent(main_form_->Window());
  running_ = true;
  gtk_main();
  running_ = false;
}

void TApplication::Terminate() {
  terminated_ = true;
  if (main_form_ != nullptr) main_form_->Hide();
  // gtk_main_quit needs a loop to quit; before Run, the terminated_ flag alone does the work.
  if (running_) gtk_main_quit();
}

void TApplication::HandleException(std::exception_ptr error) {
  if (ShowErrorDialog(title_, MessageOf(std::move(error))) == ErrorDialogAnswer::Abort) Halt(0);
}

}  // namespace platform

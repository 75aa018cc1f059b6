// Ventrobik: firmware-update commands of fwupdmgr, run by clicking.
#include "platform/core/process.hpp"
#include "platform/gui/application.hpp"
#include "unit1/unit1.hpp"

int main(int argc, char** argv) {
  // Before the toolkit changes any (it ignores SIGPIPE): what started programs get.
  platform::RecordStartSignals();
  platform::StartToolkit(&argc, &argv);
  platform::Application->SetTitle("Ventrobik");
  platform::Application->Initialize();
  platform::Application->CreateForm(FormVentrobik);
  platform::Application->Run();
  return 0;
}

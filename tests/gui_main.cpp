// The entry of test programs that build real windows: GTK and the application
// object are set up as the program does it, before the tests run.
#include <gtest/gtest.h>

#include "platform/gui/application.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::StartToolkit(&argc, &argv);
  platform::Application->SetTitle("Ventrobik");
  platform::Application->Initialize();
  return RUN_ALL_TESTS();
}

// The default error dialog and the guard that every event handler runs under:
// the dialog's text, what it shows for each kind of error, OK and Escape.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "gui_test_support.hpp"
#include "platform/application.hpp"
#include "platform/dialogs.hpp"

namespace {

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
    gui_test::DialogAnswerer answer(GTK_RESPONSE_OK);
    bool after_error = false;
    platform::Guarded([&] {
      c.raise();
      after_error = true;
    });
    EXPECT_FALSE(after_error);
    ASSERT_TRUE(answer.Seen().shown) << c.first_line;
    EXPECT_EQ(answer.Seen().title, "Ventrobik");
    EXPECT_EQ(answer.Seen().type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(answer.Seen().text.substr(0, answer.Seen().text.find('\n')), c.first_line);
  }
  // Escape, or closing the dialog otherwise, counts as OK.
  gui_test::DialogAnswerer escape(GTK_RESPONSE_DELETE_EVENT);
  platform::Guarded([] { throw platform::Exception("closed"); });
  EXPECT_TRUE(escape.Seen().shown);
  EXPECT_FALSE(platform::Application->Terminated());
}

}  // namespace

// Stands in for the web browser in the end-to-end tests (mounted at
// /usr/bin/firefox in the test's private mount namespace). A real program, not
// a script, so that its argv arrives exactly as the caller passed it.
//
// Records its argv, argv[0] included, each word followed by a NUL, in
// $VENTROBIK_E2E_RECORD/browser.<pid>. Then it ends at once, or, when the file
// "browser-stays" is in that folder, stays for up to two minutes (the test
// ends it by its pid).
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* folder = std::getenv("VENTROBIK_E2E_RECORD");
  if (folder == nullptr) return 2;
  const std::string record = std::string(folder) + "/browser." + std::to_string(getpid());
  const std::string part = std::string(folder) + "/.browser." + std::to_string(getpid());
  std::string words;
  for (int i = 0; i < argc; ++i) {
    words += argv[i];
    words += '\0';
  }
  // Written under another name and renamed, so the test never reads half a record.
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) return 3;
  const bool written = std::fwrite(words.data(), 1, words.size(), out) == words.size();
  if (std::fclose(out) != 0 || !written || std::rename(part.c_str(), record.c_str()) != 0) {
    return 4;
  }
  if (access((std::string(folder) + "/browser-stays").c_str(), F_OK) == 0) {
    for (int i = 0; i < 1200; ++i) {
      const timespec tenth{0, 100000000};
      nanosleep(&tenth, nullptr);
    }
  }
  return 0;
}

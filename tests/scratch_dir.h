// A directory of a test's own under $TMPDIR (or /tmp when it is unset),
// made with a name no other test or run can have, and removed with
// everything in it when the test is done: a run leaves $TMPDIR as it found
// it. Header-only and standard library only, for the unit tests and the
// end-to-end tests alike.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn_test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    // A test may have taken the rights away (to see a file refused).
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A file `name` in the directory holding `bytes`. Tests give vorn the
  // name alone, with the directory as its working directory: vorn keeps 40
  // bytes of a name, fewer than a path under $TMPDIR may have.
  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

// While it lives, the process works in a scratch directory of its own, for
// the unit tests that load files by their names as vorn does.
class InScratchDir : public ScratchDir {
 public:
  InScratchDir() : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(Path());
  }
  ~InScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(before_, ignored);
  }
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  std::filesystem::path before_;
};

}  // namespace vorn_test

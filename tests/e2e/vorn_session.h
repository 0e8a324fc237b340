// Starting the built vorn in the pty harness: the binary, the command lines
// that run it, the scratch directory it runs in and the files it views.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../scratch_dir.h"
#include "pty_harness.h"

namespace vorn::testing {

// The vorn built with the tests; VORN_TEST_BINARY names another (an older
// build, to see a test fail without the change it checks).
inline const char* VornBinary() {
  const char* other = std::getenv("VORN_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : VORN_BINARY;
}

// `text` as one word of a shell command line, whatever bytes it holds.
inline std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The command that runs the shell commands `before`, then vorn in its place
// with `arguments` ("" for none), shell words as typed.
inline std::vector<std::string> AfterShell(const std::string& before,
                                           const std::string& arguments = "") {
  std::string vorn = ShellQuoted(VornBinary());
  if (!arguments.empty()) vorn += " " + arguments;
  return {"/bin/sh", "-c", before + (before.empty() ? "" : "; ") + "exec " + vorn};
}

// The command line of vorn with `arguments`, given as names relative to
// the directory it runs in: vorn keeps 40 bytes of a name, and a path under
// $TMPDIR may be longer.
inline std::vector<std::string> VornCommand(std::vector<std::string> arguments) {
  if (!arguments.empty() && arguments[0].size() > 40 &&
      arguments[0].find('/') != std::string::npos) {
    ADD_FAILURE() << "vorn keeps 40 bytes of a name; this path has " << arguments[0].size() << ": "
                  << arguments[0];
  }
  arguments.insert(arguments.begin(), VornBinary());
  return arguments;
}

// vorn with `arguments` in the pty harness.
inline std::unique_ptr<PtySession> StartVorn(std::vector<std::string> arguments,
                                             const PtyOptions& options = {}) {
  return PtySession::Start(VornCommand(std::move(arguments)), options);
}

// A scratch directory for a test's files, removed afterwards. vorn is run
// there and given the files' names alone.
using TempDir = vorn_test::ScratchDir;

// n lines "line 1" ... "line n", each ended by CR LF.
inline std::string NumberedLines(int n, const std::string& prefix = "line ") {
  std::string text;
  for (int i = 1; i <= n; ++i) text += prefix + std::to_string(i) + "\r\n";
  return text;
}

// The file most tests page through: forty numbered lines, CR LF ended.
inline constexpr const char* kForty = "forty.txt";

// A scratch directory holding one file of `lines` numbered lines.
class NumberedFile : public TempDir {
 public:
  NumberedFile(std::string name, int lines) : name_(std::move(name)), lines_(lines) {
    Write(name_, NumberedLines(lines));
  }
  const std::string& Name() const { return name_; }
  int Lines() const { return lines_; }

 private:
  std::string name_;
  int lines_;
};

// A scratch directory with forty.txt in it.
class FortyLines : public NumberedFile {
 public:
  FortyLines() : NumberedFile(kForty, 40) {}
};

// `options` for vorn run in `dir`.
inline PtyOptions In(const TempDir& dir, PtyOptions options = {}) {
  options.cwd = dir.Path().string();
  return options;
}

}  // namespace vorn::testing

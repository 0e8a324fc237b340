// The standard tools the pty harness's self-tests run it on: a shell script,
// and bytes written exactly as given.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pty_harness.h"

namespace vorn::testing {

inline std::unique_ptr<PtySession> Sh(const std::string& script, const PtyOptions& opts = {}) {
  return PtySession::Start({"/bin/sh", "-c", script}, opts);
}

// Writes `bytes` exactly as given (no shell quoting, no escape processing)
// and waits for the writer to finish, so the whole output is on screen.
inline std::unique_ptr<PtySession> Printed(const std::string& bytes, const PtyOptions& opts = {}) {
  auto s = PtySession::Start({"/usr/bin/printf", "%s", bytes}, opts);
  EXPECT_EQ(s->WaitExit(), 0);
  return s;
}

}  // namespace vorn::testing

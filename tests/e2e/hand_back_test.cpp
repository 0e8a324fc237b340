// The real vorn on a pseudo-terminal, ended or paused in the ways that used
// to leave the terminal, or the run, in a bad state: continued in the
// background, a terminal that stops reading, random keys in a process group
// nothing can stop, memory refused, a failed read of the terminal after the
// screen is drawn, signals nothing else catches, a hang-up nobody signals.
// After each, the terminal must be exactly as the run found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

TEST(HandBack, ContinuedInTheBackgroundTouchesNothingUntilTheForeground) {
  FortyLines dir;
  VornJob s(dir, {kForty}, JobOptions{.shell = true});
  ASSERT_GT(s.Pid(), 0);
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  s->Send(kCtrlZ);
  ASSERT_TRUE(s->PollUntil([&] { return ProcessState(s.Pid()) == 'T'; }));
  s->WaitForQuiet(50ms, 1s);  // what it wrote before stopping, all of it
  ExpectModesRestored(*s);
  EXPECT_TRUE(TerminalHandedBack(*s));

  // The shell's line editor sets its own modes, as readline does.
  struct termios editing = s->InitialModes();
  editing.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  SetModesOf(s.Pid(), editing);
  s->ClearOutputLog();

  // bg: continued, but the terminal stays the shell's.
  s.Kill(SIGCONT);
  ASSERT_TRUE(s->PollUntil([&] { return ProcessState(s.Pid()) != 'T'; }));
  s->Pump(300ms);
  EXPECT_EQ(s->Output(), "");
  EXPECT_TRUE(ModesEqual(editing, s->CurrentModes())) << ModesDiff(editing, s->CurrentModes());

  // A key typed meanwhile is the shell's: the job, waiting, does not read it
  // (which would stop it again) and still touches nothing.
  s->Send("x");
  s->Pump(300ms);  // a few of its looks at whether it is in the foreground
  EXPECT_NE(ProcessState(s.Pid()), 'T');
  EXPECT_EQ(s->Output(), "");
  EXPECT_TRUE(ModesEqual(editing, s->CurrentModes())) << ModesDiff(editing, s->CurrentModes());

  // fg: the terminal taken again, and the screen drawn whole.
  SetModesOf(s.Pid(), s->InitialModes());
  s.Foreground();
  ASSERT_TRUE(s->PollUntil([&] { return ProcessState(s.Pid()) != 'T' && InRawMode(*s); }));
  ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  EXPECT_TRUE(s->AltScreen());
  s->Send(kPageDown);
  ASSERT_TRUE(Shows(*s, FortyPage(18)));
  LeaveToTheExitScreen(*s);
}

// Every way out of a run whose terminal stopped reading in the middle of an
// update: the run ends (or stops) at once, what the terminal reads next puts
// it back whole, the synchronized update the update began included, and no
// half of a character shows.
struct StalledWayOut {
  const char* what;
  int signal;                 // sent from outside, or
  const char* key;            // typed
  bool fault;                 // with the preloaded read fault (Ctrl-] fails)
  std::optional<int> status;  // none: stopped
};

const StalledWayOut kStalledWaysOut[] = {
    {"SIGTERM", SIGTERM, nullptr, false, 255},
    {"SIGHUP", SIGHUP, nullptr, false, 255},
    {"SIGINT", SIGINT, nullptr, false, 255},
    {"SIGQUIT", SIGQUIT, nullptr, false, 255},
    {"SIGUSR1", SIGUSR1, nullptr, false, 128 + SIGUSR1},
    {"Ctrl-Z", 0, kCtrlZ, false, std::nullopt},
    {"a failed read of the terminal", 0, "\x1d", true, 5},
};

TEST(HandBack, EveryWayOutOfAStalledTerminalPutsItBackWhole) {
  for (const StalledWayOut& way : kStalledWaysOut) {
    SCOPED_TRACE(way.what);
    TempDir dir;
    dir.Write("hundred.txt",
              NumberedLines(100, "a line long enough to fill a screen quickly, number "));
    // A terminal that never answers, which vorn does not pace: it can fall
    // as far behind as the kernel lets it.
    JobOptions options{.terminal = profiles::Neither()};
    if (way.fault) options.env_extra = TerminalFaultPreload(dir);
    VornJob s(dir, {"hundred.txt"}, options);
    ASSERT_GT(s.Pid(), 0);
    ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt"), /*any_text=*/true));
    ASSERT_TRUE(StallTerminal(*s, s.Pid()));
    // At once, that is without the terminal reading anything meanwhile.
    if (way.key != nullptr) {
      s->SendWithoutReading(way.key);
    } else {
      s.Kill(way.signal);
    }
    if (way.status) {
      EXPECT_EQ(s->WaitExitWithoutReading(5s), *way.status);
    } else {
      EXPECT_TRUE(PollWithoutReading([&] { return ProcessState(s.Pid()) == 'T'; }, 5s))
          << "state " << ProcessState(s.Pid());
    }
    s->Pump(200ms);
    EXPECT_TRUE(TerminalHandedBack(*s));
    EXPECT_FALSE(ModeLeftOn(s->Output(), "2026", false)) << "a synchronized update left open";
    EXPECT_EQ(s->ScreenText().find("\xef\xbf\xbd"), std::string::npos) << s->ScreenText();
  }
}

// A terminal that stops reading before vorn's first frame is out: its
// buffers are full of what was written before vorn started (NUL bytes here,
// which show nothing), and it takes in only a little more, so that vorn is
// held in the middle of that frame when SIGTERM comes.
TEST(HandBack, EndedWhileItsFirstFrameIsHeldUpItHandsTheTerminalBackWhole) {
  TempDir dir;
  // Rows of shading, three bytes a glyph: a first frame larger than what the
  // terminal takes in at once when it reads again.
  dir.Write("shade.txt", NumberedLines(40, std::string(70, '\xb1') + " "));
  const PtyOptions options{.cwd = dir.Path().string()};
  // How much vorn writes up to its first page where nothing holds it up.
  long long whole = 0;
  {
    auto s = StartVorn({"shade.txt"}, options);
    ASSERT_TRUE(Shows(*s, ExpectedScreen("shade.txt"), /*any_text=*/true));
    ASSERT_TRUE(s->WaitForText(21, "18"));
    whole = BytesWritten(s->Pid());
  }
  // The shell that is to start vorn waits at a gate while its terminal is
  // filled; vorn starts on the full terminal.
  ASSERT_EQ(::mkfifo((dir.Path() / "gate").c_str(), 0600), 0);
  auto s = PtySession::Start(AfterShell("read -r go < gate", "shade.txt"), options);
  const pid_t pid = s->Pid();
  ASSERT_GT(FillTerminalOf(*s), 0);
  const long long before = BytesWritten(pid);
  {
    std::ofstream gate(dir.Path() / "gate");
    gate << "go\n";
  }
  const std::filesystem::path vorn = std::filesystem::canonical(VornBinary());
  ASSERT_TRUE(PollWithoutReading(
      [&] {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) ==
               vorn;
      },
      5s));
  // Let out a little at a time, until vorn has written more than its first
  // question (4 bytes): one read of a full terminal makes room for a few
  // KiB at once, less than the first frame.
  s->SetReadLimit(64);
  long long written = 0;
  while (written <= 4) {
    s->Pump(0ms);
    ASSERT_TRUE(PollWithoutReading([&] { return (written = BytesWritten(pid) - before) > 4; }, 5s))
        << "vorn wrote " << written << " bytes";
  }
  ASSERT_LT(BytesWritten(pid) - before, whole) << "its first frame went out whole";

  s->Kill(SIGTERM);
  EXPECT_EQ(s->WaitExitWithoutReading(5s), 255);
  s->SetReadLimit(0);
  s->Pump(0ms);
  EXPECT_TRUE(TerminalHandedBack(*s));
  EXPECT_EQ(s->ScreenText().find("\xef\xbf\xbd"), std::string::npos) << s->ScreenText();
}

// A write to the terminal fails while the terminal reads nothing: what the
// run had to show goes out as far as the terminal takes it within vorn's
// patience, not once it reads again; the terminal is put back, and the
// report is on it once it reads again.
TEST(HandBack, AFatalWriteErrorWhileTheTerminalReadsNothingEndsAfterItsPatience) {
  TempDir dir;
  // Line 35, on the page PgDn shows, is written whole (nothing of it stands
  // on the first page); the write that holds it fails.
  dir.Write("forty.txt", NumberedLines(34) + "ZZZZZ\r\n" + NumberedLines(5));
  std::vector<std::string> env = TerminalFaultPreload(dir);
  env.emplace_back("VORN_FAIL_WRITE_OF=ZZZZZ");
  auto s = StartVorn({kForty}, PtyOptions{.env_extra = env, .cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  ASSERT_GT(FillTerminalOf(*s), 0);
  s->SendWithoutReading(kPageDown);
  EXPECT_EQ(s->WaitExitWithoutReading(5s), 5);
  s->Pump(0ms);
  EXPECT_TRUE(TerminalHandedBack(*s));
  EXPECT_NE(s->ScreenText().find("Runtime error 005 at 0004:0020."), std::string::npos)
      << Escaped(s->Output().substr(s->Output().find_last_of('\0') + 1));
}

TEST(HandBack, RandomKeysInAGroupNothingCanStopTurnIntoNoSignal) {
  // Started straight on the pty, vorn's process group is orphaned. Random
  // keys (16 KiB: four of the terminal's input buffers) with many Ctrl-Z (26)
  // and Ctrl-\ (28) among them, but no Ctrl-C and
  // no Esc: vorn must neither stop nor end, nor hand the terminal back.
  FortyLines dir;
  auto s = StartVorn({kForty}, In(dir));
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  const struct termios raw = s->CurrentModes();
  std::mt19937 random(20261223);
  std::string keys;
  while (keys.size() < std::size_t{16} * 1024) {
    auto b = static_cast<char>(random() % 256);
    if (b == 3 || b == 27) continue;
    keys += b;
    if (random() % 16 == 0) keys += random() % 2 == 0 ? '\x1a' : '\x1c';
  }
  // A KiB at a time, each once vorn has acted on the last: each Ctrl-Z has
  // it look through /proc, which takes long on a busy machine. A Down after
  // each KiB says how far vorn has read; a "z" before it ends whatever the
  // random bytes began.
  for (std::size_t at = 0, chunk = 1; at < keys.size(); at += 1024, ++chunk) {
    s->Send(std::string(std::string_view(keys).substr(at, 1024)) + "z" + kDown);
    ASSERT_TRUE(Shows(*s, FortyPage(static_cast<int>(chunk) + 1), /*any_text=*/false, 60s))
        << "after " << at + 1024 << " bytes: state " << ProcessState(s->Pid());
    ASSERT_NE(ProcessState(s->Pid()), 'T');
  }
  EXPECT_FALSE(s->ExitStatus().has_value());
  EXPECT_TRUE(ModesEqual(raw, s->CurrentModes())) << ModesDiff(raw, s->CurrentModes());
  LeaveToTheExitScreen(*s);
}

TEST(HandBack, MemoryRefusedAnywhereIsTheFatalError203) {
#ifdef VORN_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit in a small address space";
#endif
  // Under address-space limits from too small to start at all to enough for
  // the whole file, every run ends one of three ways: it cannot start, it
  // reports error 203, or it shows the file. It never aborts.
  TempDir dir;
  dir.Write("full.txt", NumberedLines(32767, "l"));
  int reports_of_lines = 0, reports_of_other = 0, viewed = 0;
  // Fine steps where the loader just fits, so that each allocation of the
  // start in turn is the one refused; coarse ones up to enough for the file.
  std::vector<long> limits;
  for (long limit = 2048L * 1024; limit < 3584L * 1024; limit += 16L * 1024)
    limits.push_back(limit);
  for (long limit = 3584L * 1024; limit <= 8192L * 1024; limit += 256L * 1024) {
    limits.push_back(limit);
  }
  for (long limit : limits) {
    SCOPED_TRACE("address space of " + std::to_string(limit) + " bytes");
    auto s = PtySession::Start(
        {"prlimit", "--as=" + std::to_string(limit), "--", VornBinary(), "full.txt"}, In(dir));
    bool frame = s->WaitFor([](const PtySession& p) {
      return p.ExitStatus().has_value() || p.RowText(23).find("Scroll ]") != std::string::npos;
    });
    ASSERT_TRUE(frame) << s->ScreenText();
    if (!s->ExitStatus()) {
      ++viewed;
      s->Send(kEsc);
      EXPECT_EQ(s->WaitExit(), 0);
      continue;
    }
    std::optional<int> status = s->WaitExit();
    ASSERT_TRUE(status.has_value());
    const std::string screen = s->ScreenText();
    EXPECT_EQ(screen.find("terminate"), std::string::npos) << screen;
    if (*status == 203) {
      bool lines = screen.find("Runtime error 203 at 0002:0050.") != std::string::npos;
      bool other = screen.find("Runtime error 203 at 0001:0010.") != std::string::npos;
      EXPECT_TRUE(lines || other) << screen;
      reports_of_lines += lines;
      reports_of_other += other;
      EXPECT_TRUE(TerminalHandedBack(*s));
    } else {
      // Too small for the loader or for prlimit's own exec.
      EXPECT_TRUE(*status == 126 || *status == 127 || *status == 1) << *status << "\n" << screen;
      EXPECT_EQ(screen.find("Runtime error"), std::string::npos) << screen;
    }
  }
  EXPECT_GT(reports_of_lines, 0);
  EXPECT_GT(reports_of_other, 0);
  EXPECT_GT(viewed, 0);
}

TEST(HandBack, AFailedReadOfTheTerminalAfterTheScreenIsDrawnPutsItBack) {
  FortyLines dir;
  auto s = StartVorn(
      {kForty}, PtyOptions{.env_extra = TerminalFaultPreload(dir), .cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  s->Send(kPageDown);
  ASSERT_TRUE(Shows(*s, FortyPage(18)));
  s->Send(kDown);  // a scroll by the terminal's scrolling region
  ASSERT_TRUE(Shows(*s, FortyPage(19)));
  s->Send("\x1d");  // the key the preloaded read fails on
  EXPECT_EQ(s->WaitExit(), 5);
  EXPECT_TRUE(TerminalHandedBack(*s));
  // The report is on the normal screen, where the cursor was before the viewer.
  EXPECT_EQ(s->RowText(1), "Runtime error 005 at 0004:0010.");
}

TEST(HandBack, EverySignalThatEndsTheRunPutsTheTerminalBackFirst) {
  FortyLines dir;
  const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
                         SIGSYS,  SIGTRAP, SIGPWR,  SIGSTKFLT, SIGIO,   SIGRTMIN,  SIGRTMAX};
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    // No core files from the signals whose default action dumps one.
    auto s = PtySession::Start(AfterShell("ulimit -c 0", "forty.txt"), In(dir));
    ASSERT_TRUE(Shows(*s, FortyPage(1)));
    s->Kill(signal);
    EXPECT_EQ(s->WaitExit(), 128 + signal);
    EXPECT_TRUE(TerminalHandedBack(*s));
  }
}

TEST(HandBack, AHangUpThatNoSignalReportsEndsAnEndlessLoad) {
  for (const char* name : {"/dev/zero", "pipe", "lonely"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string fifo = (dir.Path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that stays and writes nothing, for the FIFO; and a FIFO that
    // never gets a writer at all.
    int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::mkfifo((dir.Path() / "lonely").c_str(), 0600), 0);
    // The session's leader ignores SIGHUP, so the hang-up reaches vorn by
    // no signal at all.
    VornJob s(dir, {name}, JobOptions{.ignore_hangup = true});
    ASSERT_GT(s.Pid(), 0);
    s->Pump(300ms);
    ASSERT_FALSE(s->ExitStatus().has_value()) << "the load should never end";
    int error = HangUpTerminalOf(s.Pid());
    ASSERT_NE(error, -1);
    if (error != 0) {
      ::close(writer);
      GTEST_SKIP() << "cannot hang up a terminal here: " << std::strerror(error);
    }
    EXPECT_EQ(s->WaitExit(), 255);
    ::close(writer);
  }
}

}  // namespace
}  // namespace vorn::testing

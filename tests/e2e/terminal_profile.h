// How the terminal the pty harness emulates answers a program's questions,
// each kind of question on its own, and the line between the two: the ways
// real terminals, proxies and links were seen to answer (which kinds, in
// which form, how late, in pieces, cut off), as a profile a test names.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vorn::testing {

using namespace std::chrono_literals;

// The questions a program asks the terminal, by their answers' kind:
// CSI 6 n (the cursor's position, answered CSI row ; col R), CSI c or CSI 0 c
// (the device's attributes, answered CSI ? ... c), CSI 5 n (the device's
// status, answered CSI 0 n), and whatever else the emulator answers.
enum class Question { kCursor, kAttributes, kStatus, kOther };
inline constexpr std::size_t kQuestionKinds = 4;
inline constexpr std::array<Question, kQuestionKinds> kEveryQuestion = {
    Question::kCursor, Question::kAttributes, Question::kStatus, Question::kOther};

// How the terminal answers one kind of question.
struct AnswerManner {
  bool answers = true;                 // false: never; each answer it makes is withheld
  bool every_other = false;            // only the first, third, fifth... of its kind
  std::chrono::milliseconds delay{0};  // made this long after the question is read
  // Sent in two pieces, its first `split_at` bytes (1: the ESC alone) and its
  // rest `split_gap` later; 0: whole.
  std::size_t split_at = 1;
  std::chrono::milliseconds split_gap{0};
  std::size_t cut_at = 0;  // only its first bytes are ever sent; 0: all of it
};

// The device attributes as the terminal gives them.
enum class AttributesForm {
  kPrivate,    // CSI ? 1 ; 2 c, libvterm's own
  kSecondary,  // CSI > 0 ; 95 ; 0 c
  kPlain,      // CSI 1 ; 2 c
};

// The line between the pty and the terminal, both ways: what the program
// writes reaches the emulator `delay` after it is read from the pty, read no
// faster than `bytes_per_second` (0: as fast as it comes), and what the
// terminal answers or the user types reaches the program `delay` after it
// is made or typed. Each way keeps its order.
struct Link {
  std::chrono::milliseconds delay{0};
  double bytes_per_second = 0;
};

struct TerminalProfile {
  std::string name = "AnswersBoth";  // readable, as a test's name takes it
  AnswerManner cursor{};
  AnswerManner attributes{};
  AnswerManner status{};
  AnswerManner other{};
  AttributesForm attributes_form = AttributesForm::kPrivate;
  // CSI 5 n answered as CSI 6 n would be, with the cursor's position.
  bool status_as_position = false;
  Link link{};

  const AnswerManner& Of(Question question) const;
  // Every kind of answer the same way.
  TerminalProfile& AllKinds(const AnswerManner& manner);
};

// Named profiles; each is the default one but for what its name says.
namespace profiles {

TerminalProfile AnswersBoth();          // libvterm as it is: every question at once
TerminalProfile CursorOnly();           // never CSI c; CSI 5 n with a position (Emacs's term)
TerminalProfile AttributesOnly();       // never a position nor a status
TerminalProfile Neither();              // no answer at all
TerminalProfile SecondaryAttributes();  // CSI > 0;95;0 c
TerminalProfile PlainAttributes();      // CSI 1;2 c
TerminalProfile AttributesEveryOtherTime();
TerminalProfile LateAttributes(std::chrono::milliseconds delay);  // the position at once
TerminalProfile Late(std::chrono::milliseconds delay);            // every answer
// Every answer in two pieces: its first `at` bytes, the rest `gap` later.
TerminalProfile Split(std::size_t at, std::chrono::milliseconds gap);
TerminalProfile Cut(std::size_t at);  // every answer cut off after `at` bytes
TerminalProfile OverALink(std::chrono::milliseconds delay, double bytes_per_second = 0);

// One of each of the above, for a test to run through (TerminalProfiles).
const std::vector<TerminalProfile>& Table();

}  // namespace profiles
}  // namespace vorn::testing

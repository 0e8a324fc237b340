// Handing the terminal back to its user, for a stop or at the run's end, in
// phases: the leave sequence written (what a terminal that reads nothing
// holds dropped first), proved shown by the terminal's answer to a question
// written after it, and every answer the terminal owes taken in before the
// user's modes come back, so that none is left for the shell and no key the
// kernel acts on can flush the leave sequence away.
#pragma once

#include <optional>

#include "console/tty/renderer.h"
#include "console/tty/terminal_output.h"
#include "console/tty/terminal_questions.h"

namespace vorn {

class HandBack {
 public:
  enum class Phase {
    kNone,     // the program holds the terminal
    kForStop,  // the screen is being put back for a stop
    kAtEnd,    // the terminal is being let go at the end
    kGone,     // it hung up while being handed back: nothing more to take in
  };

  // Reads the terminal until nothing is owed or the last bound has passed
  // (or it has gone): the caller's wait, which reads and drops the keys
  // typed meanwhile while handing back.
  class Waits {
   public:
    virtual ~Waits() = default;
    virtual void AwaitEveryAnswer() = 0;
  };

  HandBack(Renderer& renderer, TerminalOutput& output, TerminalQuestions& questions, Waits& waits)
      : renderer_(renderer), output_(output), questions_(questions), waits_(waits) {}

  Phase phase() const { return phase_; }
  // Keys typed now are the shell's.
  bool HandingBack() const { return phase_ == Phase::kForStop || phase_ == Phase::kAtEnd; }
  bool Gone() const { return phase_ == Phase::kGone; }
  // The terminal hung up; while it is handed back, that ends the hand-back.
  // False when nothing was being handed back (the caller ends the run).
  bool HungUp();

  // Before a stop: the leave sequence and the proof, in `proof`'s kind
  // (none: no proof), then every answer owed taken in, as long as the
  // terminal keeps taking output; one that takes none for a while has
  // what it holds dropped and gets the leave sequence alone.
  void ForStop(std::optional<AnswerKind> proof);

  // The run ends, in two steps with the fatal report, if any, between them:
  // the screen put back (`ending`: the run ends with a fatal error, and the
  // terminal gets no long wait); then, where the program holds the terminal
  // in the foreground, the answers owed taken in before it is let go.
  void PutScreenBack(bool ending);
  void LetGo(bool holding_in_foreground);

 private:
  Renderer& renderer_;
  TerminalOutput& output_;
  TerminalQuestions& questions_;
  Waits& waits_;
  Phase phase_ = Phase::kNone;
};

}  // namespace vorn

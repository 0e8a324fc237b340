/*
 * Builds the terminal profiles the tests run against and looks up how a profile treats each kind
 * of question. Each builder takes a default profile from Named, changes only the fields that make
 * it differ, and returns it by value, so a caller may alter its copy freely.
 */
#include "terminal_profile.h"

#include <string>
#include <utility>

namespace vorn::testing {

// A kind with no case of its own falls out of the switch to `other`.
const AnswerManner& TerminalProfile::Of(Question question) const {
  switch (question) {
    case Question::kCursor:
      return cursor;
    case Question::kAttributes:
      return attributes;
    case Question::kStatus:
      return status;
    case Question::kOther:
      break;
  }
  return other;
}

TerminalProfile& TerminalProfile::AllKinds(const AnswerManner& manner) {
  // Replaces each manner whole, so a setting made for one kind must come after this call or it is
  // lost. The forms and the link stay as they were.
  cursor = attributes = status = other = manner;
  return *this;
}

namespace profiles {
namespace {

TerminalProfile Named(std::string name) {
  TerminalProfile profile;
  profile.name = std::move(name);
  return profile;
}

constexpr AnswerManner kNever{.answers = false};

}  // namespace

TerminalProfile AnswersBoth() { return Named("AnswersBoth"); }

TerminalProfile CursorOnly() {
  TerminalProfile p = Named("CursorOnly");
  p.attributes = p.other = kNever;
  // Status questions are still answered, but with a cursor position in place of a status report.
  p.status_as_position = true;
  return p;
}

TerminalProfile AttributesOnly() {
  TerminalProfile p = Named("AttributesOnly");
  p.cursor = p.status = kNever;
  return p;
}

TerminalProfile Neither() {
  TerminalProfile p = Named("Neither");
  p.AllKinds(kNever);
  return p;
}

TerminalProfile SecondaryAttributes() {
  TerminalProfile p = Named("SecondaryAttributes");
  p.attributes_form = AttributesForm::kSecondary;
  return p;
}

TerminalProfile PlainAttributes() {
  TerminalProfile p = Named("PlainAttributes");
  p.attributes_form = AttributesForm::kPlain;
  return p;
}

TerminalProfile AttributesEveryOtherTime() {
  TerminalProfile p = Named("AttributesEveryOtherTime");
  p.attributes.every_other = true;
  return p;
}

TerminalProfile LateAttributes(std::chrono::milliseconds delay) {
  // The delay is part of the name, in milliseconds: 3s gives Attributes3000msLate.
  TerminalProfile p = Named("Attributes" + std::to_string(delay.count()) + "msLate");
  p.attributes.delay = delay;
  return p;
}

TerminalProfile Late(std::chrono::milliseconds delay) {
  TerminalProfile p = Named("Answers" + std::to_string(delay.count()) + "msLate");
  p.AllKinds({.delay = delay});
  return p;
}

TerminalProfile Split(std::size_t at, std::chrono::milliseconds gap) {
  TerminalProfile p = Named("SplitAfterByte" + std::to_string(at));
  p.AllKinds({.split_at = at, .split_gap = gap});
  return p;
}

TerminalProfile Cut(std::size_t at) {
  TerminalProfile p = Named("CutAfterByte" + std::to_string(at));
  // Cut at 5, ESC [ 1 2 ; 4 0 R ends after the semicolon, while a status answer of four bytes, ESC
  // [ 0 n, still goes out whole.
  p.AllKinds({.cut_at = at});
  return p;
}

TerminalProfile OverALink(std::chrono::milliseconds delay, double bytes_per_second) {
  TerminalProfile p = Named("LinkOf" + std::to_string(delay.count()) + "ms");
  // A rate of zero or less is left out of the name; 150ms at 9600 gives LinkOf150msAt9600Bps.
  if (bytes_per_second > 0) {
    p.name += "At" + std::to_string(static_cast<long long>(bytes_per_second)) + "Bps";
  }
  p.link = {.delay = delay, .bytes_per_second = bytes_per_second};
  return p;
}

const std::vector<TerminalProfile>& Table() {
  // Built once, on the first call, so the reference returned stays good for later callers.
  static const std::vector<TerminalProfile> table = {
      AnswersBoth(),
      CursorOnly(),
      AttributesOnly(),
      Neither(),
      SecondaryAttributes(),
      PlainAttributes(),
      AttributesEveryOtherTime(),
      LateAttributes(3s),
      Split(1, 300ms),  // the ESC alone first
      Split(3, 300ms),  // before the ';' of a position on rows 1 to 9
      Cut(5),
      OverALink(150ms, 9600),
  };
  return table;
}

}  // namespace profiles
}  // namespace vorn::testing

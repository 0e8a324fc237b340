// Whether a break is waiting, in one place. The interrupt key reaches the
// program raised by the kernel (as SIGINT, whose handler sets a flag) or,
// where the kernel is given no interrupt key, read as its byte. While the
// break check is on it is a break; while it is off, the key Ctrl-C; one that
// came while the check was on stays a break once it is off.
#pragma once

namespace vorn {

class BreakKey {
 public:
  // The handler's flag: the real one is the signal handlers'; tests fake it.
  class Raised {
   public:
    virtual ~Raised() = default;
    virtual bool Take() = 0;
    virtual bool Pending() = 0;
  };
  static Raised& Handlers();

  explicit BreakKey(Raised& raised) : raised_(raised) {}

  bool CheckOn() const { return check_on_; }
  // The check switched (take in what was raised before, with
  // TakeRaisedAsKey, so that one raised while it was on stays a break).
  void SetCheck(bool on);
  // The key's byte was read while the check was on and the kernel was given
  // no interrupt key: a break.
  void Read() { waiting_ = true; }
  // What the kernel raised, taken in: a break while the check is on; true
  // when, the check off, it is the key Ctrl-C, for the caller to feed in.
  bool TakeRaisedAsKey();
  // A break taken in is waiting.
  bool Waiting() const { return waiting_; }
  // A break is waiting, taken in or raised and not yet taken in.
  bool Pending();
  // Takes the break taken in, if any (what was raised is taken in first
  // with TakeRaisedAsKey, whose key the caller feeds in).
  bool Take();
  // The break waiting is not the program's (typed while it was stopped).
  void Drop();

 private:
  Raised& raised_;
  bool check_on_ = true;
  bool waiting_ = false;
};

}  // namespace vorn

/*
 * Builds a fixed set of terminal modes and compares two sets, either as a yes or no or as text.
 * Both comparisons look at the four flag words and at one shared table of control characters, so
 * the text is empty exactly when the sets count as equal.
 */
#include "pty_modes.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>

namespace vorn::testing {
namespace {

struct FlagName {
  tcflag_t bit;
  const char* name;
};

// Appends one line to `out` when the words differ: " -NAME" for a bit set only in `expected`, "
// +NAME" for one set only in `actual`. Losing ECHO and gaining NOFLSH gives "c_lflag: -ECHO
// +NOFLSH".
void DiffFlags(std::string& out, const char* field, tcflag_t expected, tcflag_t actual,
               std::initializer_list<FlagName> names) {
  if (expected == actual) return;
  std::string line = std::string(field) + ":";
  tcflag_t named = 0;
  for (const FlagName& f : names) {
    named |= f.bit;
    if ((expected & f.bit) && !(actual & f.bit)) line += std::string(" -") + f.name;
    if (!(expected & f.bit) && (actual & f.bit)) line += std::string(" +") + f.name;
  }
  // Bits missing from `names` still have to show, or a difference would leave a line with no
  // cause. The character size in c_cflag is one: it is a field of several bits, so it is given in
  // octal with the rest.
  if ((expected & ~named) != (actual & ~named)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " other bits 0%o -> 0%o",
                  static_cast<unsigned>(expected & ~named), static_cast<unsigned>(actual & ~named));
    line += buf;
  }
  out += line + "\n";
}

struct CcName {
  int index;
  const char* name;
};
// ModesEqual and ModesDiff both walk this table, so an entry added here counts in both; a slot
// left out, such as VEOL2, may differ unnoticed.
constexpr CcName kCheckedCc[] = {
    {VINTR, "VINTR"},   {VQUIT, "VQUIT"},       {VERASE, "VERASE"},     {VKILL, "VKILL"},
    {VEOF, "VEOF"},     {VEOL, "VEOL"},         {VSTART, "VSTART"},     {VSTOP, "VSTOP"},
    {VSUSP, "VSUSP"},   {VMIN, "VMIN"},         {VTIME, "VTIME"},       {VWERASE, "VWERASE"},
    {VLNEXT, "VLNEXT"}, {VREPRINT, "VREPRINT"}, {VDISCARD, "VDISCARD"},
};

}  // namespace

// Assigns the flag words whole, so no flag the caller had set survives; fields not assigned here,
// such as c_line, keep their values.
void SetShellModes(struct termios& t) {
  t.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  // On Linux the speed is kept in this word too, so the assignment wipes it; the speed calls have
  // to come after.
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  // Zero turns a control character off on Linux, which leaves VEOL and the others not set below
  // disabled.
  std::fill(std::begin(t.c_cc), std::end(t.c_cc), cc_t{0});
  t.c_cc[VINTR] = 0x03;     // ^C
  t.c_cc[VQUIT] = 0x1C;     // ^backslash
  t.c_cc[VERASE] = 0x7F;    // DEL
  t.c_cc[VKILL] = 0x15;     // ^U
  t.c_cc[VEOF] = 0x04;      // ^D
  t.c_cc[VSTART] = 0x11;    // ^Q
  t.c_cc[VSTOP] = 0x13;     // ^S
  t.c_cc[VSUSP] = 0x1A;     // ^Z
  t.c_cc[VREPRINT] = 0x12;  // ^R
  t.c_cc[VDISCARD] = 0x0F;  // ^O
  t.c_cc[VWERASE] = 0x17;   // ^W
  t.c_cc[VLNEXT] = 0x16;    // ^V
  // These two matter once a program clears ICANON: a read then blocks until at least one byte is
  // there, with no timeout.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B38400);
  ::cfsetospeed(&t, B38400);
}

// Compares field by field, so differences in c_line or in unchecked c_cc slots do not count.
bool ModesEqual(const struct termios& a, const struct termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag) {
    return false;
  }
  for (const CcName& cc : kCheckedCc) {
    if (a.c_cc[cc.index] != b.c_cc[cc.index]) return false;
  }
  return true;
}

std::string ModesDiff(const struct termios& expected, const struct termios& actual) {
  std::string out;
  DiffFlags(out, "c_iflag", expected.c_iflag, actual.c_iflag,
            {{IGNBRK, "IGNBRK"},
             {BRKINT, "BRKINT"},
             {IGNPAR, "IGNPAR"},
             {PARMRK, "PARMRK"},
             {INPCK, "INPCK"},
             {ISTRIP, "ISTRIP"},
             {INLCR, "INLCR"},
             {IGNCR, "IGNCR"},
             {ICRNL, "ICRNL"},
             {IXON, "IXON"},
             {IXANY, "IXANY"},
             {IXOFF, "IXOFF"},
             {IMAXBEL, "IMAXBEL"},
             {IUTF8, "IUTF8"}});
  DiffFlags(out, "c_oflag", expected.c_oflag, actual.c_oflag,
            {{OPOST, "OPOST"},
             {ONLCR, "ONLCR"},
             {OCRNL, "OCRNL"},
             {ONOCR, "ONOCR"},
             {ONLRET, "ONLRET"},
             {OFILL, "OFILL"}});
  DiffFlags(out, "c_cflag", expected.c_cflag, actual.c_cflag,
            {{CSTOPB, "CSTOPB"},
             {CREAD, "CREAD"},
             {PARENB, "PARENB"},
             {PARODD, "PARODD"},
             {HUPCL, "HUPCL"},
             {CLOCAL, "CLOCAL"}});
  DiffFlags(out, "c_lflag", expected.c_lflag, actual.c_lflag,
            {{ISIG, "ISIG"},
             {ICANON, "ICANON"},
             {ECHO, "ECHO"},
             {ECHOE, "ECHOE"},
             {ECHOK, "ECHOK"},
             {ECHONL, "ECHONL"},
             {NOFLSH, "NOFLSH"},
             {TOSTOP, "TOSTOP"},
             {ECHOCTL, "ECHOCTL"},
             {ECHOPRT, "ECHOPRT"},
             {ECHOKE, "ECHOKE"},
             {FLUSHO, "FLUSHO"},
             {PENDIN, "PENDIN"},
             {IEXTEN, "IEXTEN"}});
  for (const CcName& cc : kCheckedCc) {
    if (expected.c_cc[cc.index] != actual.c_cc[cc.index]) {
      char buf[80];
      // Values are printed in decimal: VINTR going from ^C to ^A reads "c_cc[VINTR]: 3 -> 1".
      std::snprintf(buf, sizeof buf, "c_cc[%s]: %u -> %u\n", cc.name,
                    static_cast<unsigned>(expected.c_cc[cc.index]),
                    static_cast<unsigned>(actual.c_cc[cc.index]));
      out += buf;
    }
  }
  return out;
}

}  // namespace vorn::testing

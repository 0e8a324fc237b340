// A terminal's modes (termios): the ones a shell leaves an interactive
// UTF-8 terminal in, and two sets compared, with what differs in words.
#pragma once

#include <termios.h>

#include <string>

namespace vorn::testing {

// ICANON ECHO ISIG, OPOST ONLCR, ICRNL IXON IUTF8, ^C ^\ ^? ^U ^D ^Z, 38400
// baud: what a login shell leaves behind.
void SetShellModes(struct termios& t);

// Compares the four flag words (speed included) and the control characters
// a program may change: VINTR VQUIT VERASE VKILL VEOF VEOL VSTART VSTOP
// VSUSP VMIN VTIME VWERASE VLNEXT VREPRINT VDISCARD.
bool ModesEqual(const struct termios& a, const struct termios& b);
// Human-readable list of what differs, "" when ModesEqual.
std::string ModesDiff(const struct termios& expected, const struct termios& actual);

}  // namespace vorn::testing

/*
 * Builds row and screen text from Cell, and text waits from WaitUntil, so both terminals share
 * them.
 */
#include "terminal_session.h"

namespace vorn::testing {

std::string TerminalSession::RowCells(int row) const {
  std::string text;
  for (int col = 1; col <= Cols(); ++col) text += Cell(col, row).text;
  return text;
}

std::string TerminalSession::RowText(int row) const {
  std::string text = RowCells(row);
  // On an all-blank row npos + 1 wraps to 0 and everything goes; "ab  " is cut from index 2.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TerminalSession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

bool TerminalSession::WaitForText(int row, std::string_view text, milliseconds timeout) {
  return WaitUntil([&] { return RowText(row).find(text) != std::string::npos; }, timeout);
}

bool TerminalSession::WaitForScreenText(std::string_view text, milliseconds timeout) {
  // Text spanning rows matches only with '\n' between them and no trailing blanks.
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, timeout);
}

}  // namespace vorn::testing

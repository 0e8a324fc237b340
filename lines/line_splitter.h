// The line-reading rules on a file read in blocks: each block is searched
// for CR with memchr and its text copied straight into the lines' nodes, with
// the same lines wherever the blocks happen to end.
#pragma once

#include <cstddef>
#include <span>

#include "lines/line_node.h"

namespace vorn {

class LineSplitter {
 public:
  // Appends the lines to the list from `head` to `tail`.
  LineSplitter(LineNode*& head, LineNode*& tail) : head_(head), tail_(tail) {}

  // Splits the file's next bytes into lines. False once a Ctrl-Z has ended
  // the text: nothing after it counts.
  bool Split(std::span<const unsigned char> bytes);

 private:
  // What is split at a time: no more than the first-level cache holds.
  static constexpr std::size_t kPieceBytes = std::size_t{16} * 1024;

  bool SplitPiece(std::span<const unsigned char> bytes);

  LineNode*& head_;
  LineNode*& tail_;
  LineNode* line_ = nullptr;  // the line being read, until its CR
  bool after_cr_ = false;     // the last byte was a line's CR: a LF next is its end too
};

}  // namespace vorn

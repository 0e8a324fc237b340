// The file's lines in memory: a singly linked list filled once by LoadFile,
// read by line number with GetLine, and freed as a whole at the end.
#pragma once

#include <cstdint>

#include "lines/bounded_string.h"
#include "lines/file_name_text.h"
#include "lines/line_node.h"
#include "lines/node_memory.h"

namespace vorn {

extern FileNameText FileName;  // the file to view; set by the program flow
extern LineNode* ListHead;     // first line; none while the list is empty
extern LineNode* ListTail;     // last line; none while the list is empty
extern bool FileMissing;       // set when the file cannot be opened
extern NodePosition HeapMark;  // node memory position before the first node

// Opens FileName read-only and reads every line into the list. When it
// cannot be opened, sets FileMissing and changes nothing else.
void LoadFile(LineNode*& head, LineNode*& tail);

// Takes a new node and links it at the tail: its text empty, for the caller
// to write, and its Next none. The links it writes are the list's own:
// nothing else changes them.
LineNode* AppendLine(LineNode*& head, LineNode*& tail);

// The text of line n (1 is the first) of the list from head, as walking it
// gives: n of 1 or less gives the first line, n past the end the last. head
// must not be none. Where AppendLine linked the nodes in the order they lie
// in the region (a loaded file's list, whole), the line is found by its
// position, in the same time for every n; any other list is walked.
LineText GetLine(const LineNode* head, std::int16_t n);

// The number of nodes from head to the last, as following Next counts them
// (0 for none); found in constant time where GetLine finds lines so.
std::int16_t CountNodes(const LineNode* head);

// Gives back every node taken since `mark` (HeapMark at the end of the run)
// in one step; the lines linked in order that stay are still found by their
// position.
void ResetNodeMemory(NodePosition mark);

// How many links GetLine and CountNodes have followed since the start. It is
// there for the tests, which show by it what a lookup costs; it is added to
// once a call, never once a step.
std::uint64_t LinkSteps();

}  // namespace vorn

#include "lines/line_list.h"

#include <functional>
#include <span>

#include "lines/file_source.h"
#include "lines/line_splitter.h"

namespace vorn {

FileNameText FileName;
LineNode* ListHead = nullptr;
LineNode* ListTail = nullptr;
bool FileMissing = false;
NodePosition HeapMark = 0;

namespace {

// Nodes of the region that AppendLine linked in the order they lie: each
// node from `first` to `last`, but the last, has the node after it as its
// Next. It grows as AppendLine links and shrinks as ResetNodeMemory gives
// nodes back; nothing else changes it.
struct InOrderRun {
  const LineNode* first = nullptr;
  const LineNode* last = nullptr;  // none while the run is empty
};
InOrderRun g_run;

std::uint64_t g_link_steps = 0;

// Whether `node` is one of the run's nodes. The order of unrelated pointers
// is std::less's, so a node elsewhere (a list built by hand) is never one.
bool InRun(const LineNode* node) {
  if (g_run.last == nullptr) return false;
  std::less<const LineNode*> before;
  return !before(node, g_run.first) && !before(g_run.last, node);
}

}  // namespace

void LoadFile(LineNode*& head, LineNode*& tail) {
  FileSource source;
  if (!source.Open(FileName.View())) {
    FileMissing = true;
    return;
  }
  HeapMark = CurrentNodePosition();
  LineSplitter lines(head, tail);
  std::span<const unsigned char> block = source.ReadBlock();
  while (!block.empty() && lines.Split(block)) block = source.ReadBlock();
  source.Close();
}

LineNode* AppendLine(LineNode*& head, LineNode*& tail) {
  LineNode* node = NewNode();
  if (head == nullptr) {
    head = node;
    g_run = InOrderRun{node, node};  // a new list: its nodes lie in order so far
  } else {
    tail->Next = node;
    // The tail's link changes: the run goes on only when the tail is its
    // last node and the new node lies right after it; it ends at the tail
    // when the tail is in it otherwise.
    if (tail == g_run.last && node == tail + 1) {
      g_run.last = node;
    } else if (InRun(tail)) {
      g_run.last = tail;
    }
  }
  tail = node;
  return node;
}

LineText GetLine(const LineNode* head, std::int16_t n) {
  // Within the run of nodes linked in the order they lie, line n is n - 1
  // nodes on by address; only the part of a list past that run is walked.
  // Past the end the walk stays on the last line.
  const LineNode* node = head;
  std::size_t steps = n > 1 ? static_cast<std::size_t>(n - 1) : 0;
  if (InRun(node)) {
    auto ahead = static_cast<std::size_t>(g_run.last - node);
    std::size_t jump = steps < ahead ? steps : ahead;
    node += jump;
    steps -= jump;
  }
  std::size_t walk = steps;
  for (; steps > 0 && node->Next != nullptr; --steps) node = node->Next;
  g_link_steps += walk - steps;
  return node->Text;
}

std::int16_t CountNodes(const LineNode* head) {
  // Within the run of nodes linked in the order they lie, the count is the
  // distance to its last node; only the part of a list past that is walked.
  if (head == nullptr) return 0;
  const LineNode* node = head;
  std::size_t count = 0;
  if (InRun(node)) {
    count = static_cast<std::size_t>(g_run.last - node);
    node = g_run.last;
  }
  std::size_t walked = count;
  for (; node != nullptr; node = node->Next) ++count;
  g_link_steps += count - walked;
  return static_cast<std::int16_t>(count);
}

void ResetNodeMemory(NodePosition mark) {
  // The run keeps its nodes below the mark.
  if (g_run.last != nullptr) {
    const LineNode* cut = NodeAt(mark);
    std::less<const LineNode*> before;
    if (!before(g_run.first, cut)) {
      g_run = InOrderRun{};
    } else if (!before(g_run.last, cut)) {
      g_run.last = cut - 1;
    }
  }
  ReleaseNodes(mark);
}

std::uint64_t LinkSteps() { return g_link_steps; }

}  // namespace vorn

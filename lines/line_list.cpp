#include "lines/line_list.h"

#include <functional>

#include "lines/file_source.h"
#include "lines/text_source.h"

namespace vorn {

FileNameText FileName;
LineNode* ListHead = nullptr;
LineNode* ListTail = nullptr;
bool FileMissing = false;
NodePosition HeapMark = 0;

namespace {

std::uint64_t g_link_steps = 0;

// Whether `node` is one of the run's nodes. The order of unrelated pointers
// is std::less's, so a node elsewhere (a list built by hand) is never one.
bool InRun(const InOrderRun& run, const LineNode* node) {
  if (run.count == 0) return false;
  std::less<const LineNode*> before;
  return !before(node, run.first) && before(node, run.first + run.count);
}

// Links `node`, whose Next is none, at the list's tail.
void Link(LineNode*& head, LineNode*& tail, LineNode* node, InOrderRun& run) {
  if (head == nullptr) {
    head = node;
    run = InOrderRun{node, 1};  // a new list: its nodes lie in order so far
  } else {
    tail->Next = node;
    if (InRun(run, tail)) {
      // The tail's link changes: the run goes on only when the new node lies
      // right after it, and ends at the tail otherwise.
      if (tail == run.first + run.count - 1 && node == tail + 1) {
        ++run.count;
      } else {
        run.count = static_cast<std::size_t>(tail - run.first) + 1;
      }
    }
  }
  tail = node;
}

}  // namespace

void LoadFile(LineNode*& head, LineNode*& tail) {
  FileSource source;
  if (!source.Open(FileName.View())) {
    FileMissing = true;
    return;
  }
  HeapMark = CurrentNodePosition();
  InOrderRun& run = LinkedInOrder();
  while (!source.AtEnd()) {
    LineNode* node = TakeNode();
    source.ReadLine(node->Text);
    Link(head, tail, node, run);
  }
  source.Close();
}

void AppendLine(LineNode*& head, LineNode*& tail, TextSource& source) {
  LineNode* node = TakeNode();
  source.ReadText(node->Text);
  Link(head, tail, node, LinkedInOrder());
}

LineText GetLine(const LineNode* head, std::int16_t n) {
  // Within the run of nodes linked in the order they lie, line n is n - 1
  // nodes on by address; only the part of a list past that run is walked.
  // Past the end the walk stays on the last line.
  const LineNode* node = head;
  std::size_t steps = n > 1 ? static_cast<std::size_t>(n - 1) : 0;
  const InOrderRun& run = LinkedInOrder();
  if (InRun(run, node)) {
    auto ahead = static_cast<std::size_t>(run.first + run.count - 1 - node);
    std::size_t jump = steps < ahead ? steps : ahead;
    node += jump;
    steps -= jump;
  }
  std::size_t walk = steps;
  for (; steps > 0 && node->Next != nullptr; --steps) node = node->Next;
  g_link_steps += walk - steps;
  return node->Text;
}

std::uint64_t LinkSteps() { return g_link_steps; }

std::int16_t CountNodes(const LineNode* head) {
  // Within the run of nodes linked in the order they lie, the count is the
  // distance to its last node; only the part of a list past that is walked.
  if (head == nullptr) return 0;
  const LineNode* node = head;
  std::size_t count = 0;
  const InOrderRun& run = LinkedInOrder();
  if (InRun(run, node)) {
    const LineNode* last = run.first + run.count - 1;
    count = static_cast<std::size_t>(last - node);
    node = last;
  }
  std::size_t walked = count;
  for (; node != nullptr; node = node->Next) ++count;
  g_link_steps += count - walked;
  return static_cast<std::int16_t>(count);
}

}  // namespace vorn

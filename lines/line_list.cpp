#include "lines/line_list.h"

#include "lines/file_source.h"
#include "lines/text_source.h"

namespace vorn {

FileNameText FileName;
LineNode* ListHead = nullptr;
LineNode* ListTail = nullptr;
bool FileMissing = false;
NodePosition HeapMark = 0;

void LoadFile(LineNode*& head, LineNode*& tail) {
  FileSource source;
  if (!source.Open(FileName.View())) {
    FileMissing = true;
    return;
  }
  HeapMark = CurrentNodePosition();
  while (!source.AtEnd()) {
    AppendLine(head, tail, source);
    source.SkipLine();
  }
  source.Close();
}

void AppendLine(LineNode*& head, LineNode*& tail, TextSource& source) {
  LineNode* node = TakeNode();
  source.ReadText(node->Text);
  node->Next = nullptr;
  if (head == nullptr) {
    head = node;
  } else {
    tail->Next = node;
  }
  tail = node;
}

LineText GetLine(const LineNode* head, std::int16_t n) {
  // Nodes are taken one after another from one region, so the next node is
  // almost always the adjacent one. Each link is still checked, but the walk
  // moves on by address once the link agrees, so the processor need not wait
  // for one link's load before it fetches the next; four links are checked
  // at a time.
  const LineNode* node = head;
  int steps = n - 1;
  while (steps >= 4 && node[0].Next == node + 1 && node[1].Next == node + 2 &&
         node[2].Next == node + 3 && node[3].Next == node + 4) {
    node += 4;
    // Keeps the compiler from reusing the loaded link for the address.
    asm("" : "+r"(node));
    steps -= 4;
  }
  // The last few links, or the rest of a list that is not one run of nodes;
  // past the end the walk stays on the last line.
  for (; steps > 0 && node->Next != nullptr; --steps) node = node->Next;
  return node->Text;
}

}  // namespace vorn

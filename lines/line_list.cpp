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
  const LineNode* node = head;
  for (int i = 2; i <= n; ++i) {
    const LineNode* next = node->Next;
    if (next == nullptr) break;  // past the end: stays on the last line
    // Nodes are taken one after another from one region, so the next node is
    // almost always the adjacent one. Moving there by address, once the link
    // has been checked to agree, lets the processor run ahead of the loads
    // instead of waiting for each link before it can fetch the next.
    const LineNode* adjacent = node + 1;
    if (next == adjacent) {
      // Keeps the compiler from using `next` here, which would bring back
      // the wait for the load.
      asm("" : "+r"(adjacent));
      node = adjacent;
    } else {
      node = next;
    }
  }
  return node->Text;
}

}  // namespace vorn

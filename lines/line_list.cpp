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
    if (node->Next == nullptr) break;  // past the end: stays on the last line
    node = node->Next;
  }
  return node->Text;
}

}  // namespace vorn

// Fuzz target: the line-reading rules, on the prompt's text source and in the
// loader's splitter, give the same lines wherever the source's refills or the
// file's blocks happen to end, and the lines a plain reading of the rules
// gives: a line ends at CR or CR LF, a LF without a CR before it is an
// ordinary byte, Ctrl-Z ends the text, a line keeps its first 80 bytes, a
// final line without a line end is still a line, and a final line end gives
// no extra line.
//
// Input layout:
//   byte 0      n = byte 0 % 8, the number of refill sizes that follow; with
//               none every refill fills the whole buffer
//   n bytes     refill and block sizes, each 1 + byte % 128, used in turn,
//               round again
//   the rest    the file's content

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "lines/bounded_string.h"
#include "lines/line_list.h"
#include "lines/line_splitter.h"
#include "lines/node_memory.h"
#include "lines/text_source.h"

namespace {

constexpr std::size_t kMaxLines = 100000;

// Hands out `content` in refills of the given sizes.
class ChunkedSource final : public vorn::TextSource {
 public:
  ChunkedSource(std::span<const std::uint8_t> content, std::span<const std::size_t> sizes)
      : content_(content), sizes_(sizes) {}

  int RefillsAfterEnd() const { return refills_after_end_; }

 protected:
  std::size_t Refill(std::span<unsigned char> buffer) override {
    if (ended_) ++refills_after_end_;
    std::size_t count = sizes_.empty() ? buffer.size() : sizes_[next_++ % sizes_.size()];
    if (count > buffer.size()) count = buffer.size();
    if (count > content_.size() - served_) count = content_.size() - served_;
    for (std::size_t i = 0; i < count; ++i) buffer[i] = content_[served_ + i];
    served_ += count;
    if (count == 0) ended_ = true;
    return count;
  }

 private:
  std::span<const std::uint8_t> content_;
  std::span<const std::size_t> sizes_;
  std::size_t served_ = 0;
  std::size_t next_ = 0;
  bool ended_ = false;
  int refills_after_end_ = 0;
};

// The lines of `content`, found by splitting rather than by reading: cut at
// the first Ctrl-Z, split at each CR (taking a LF right after it along), keep
// what follows the last line end as a line when it is not empty, and keep the
// first `capacity` bytes of each line.
std::vector<std::string> ReferenceLines(std::span<const std::uint8_t> content,
                                        std::size_t capacity) {
  std::string text(content.begin(), content.end());
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t cr = text.find('\r', start);
    if (cr == std::string::npos) break;
    lines.push_back(text.substr(start, cr - start));
    start = cr + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  for (std::string& line : lines) line = line.substr(0, capacity);
  return lines;
}

void Show(const char* label, std::string_view line) {
  std::fprintf(stderr, "  %s (%zu bytes):", label, line.size());
  for (char c : line) {
    std::fprintf(stderr, " %02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  }
  std::fprintf(stderr, "\n");
}

[[noreturn]] void Fail(const char* what, std::size_t line, std::string_view got,
                       std::string_view want) {
  std::fprintf(stderr, "line reader fuzz: %s, line %zu\n", what, line + 1);
  Show("read", got);
  Show("expected", want);
  std::abort();
}

// The loader's loop on a fresh source: while not at the end, read a line of
// `Capacity` bytes and skip the rest of it.
template <std::size_t Capacity>
void CheckLoop(std::span<const std::uint8_t> content, std::span<const std::size_t> sizes) {
  std::vector<std::string> want = ReferenceLines(content, Capacity);
  ChunkedSource source(content, sizes);
  std::size_t n = 0;
  vorn::BoundedString<Capacity> line;
  while (!source.AtEnd() && n < kMaxLines) {
    source.ReadText(line);
    if (line.Length > Capacity) Fail("length past the capacity", n, line.View(), "");
    if (n >= want.size()) Fail("a line too many", n, line.View(), "");
    if (line.View() != want[n]) Fail("wrong text", n, line.View(), want[n]);
    source.SkipLine();
    ++n;
  }
  if (n < want.size()) Fail("the text ended early", n, "", want[n]);
  // At the end it stays at the end, and a read gives nothing.
  source.ReadText(line);
  source.SkipLine();
  if (!source.AtEnd() || !line.Empty()) Fail("read past the end", n, line.View(), "");
  if (source.RefillsAfterEnd() != 0) Fail("refilled after the source reported its end", n, "", "");
}

// The loader's own splitter into the node memory, the content handed to it
// in blocks of the given sizes (or whole), read back with GetLine.
void CheckList(std::span<const std::uint8_t> content, std::span<const std::size_t> sizes) {
  std::vector<std::string> want = ReferenceLines(content, vorn::kLineCapacity);
  if (want.size() >= vorn::kMaxNodes) return;  // that ends the run with error 203
  vorn::NodePosition mark = vorn::CurrentNodePosition();
  vorn::LineNode* head = nullptr;
  vorn::LineNode* tail = nullptr;
  vorn::LineSplitter splitter(head, tail);
  for (std::size_t at = 0, next = 0; at < content.size();) {
    std::size_t count = sizes.empty() ? content.size() : sizes[next++ % sizes.size()];
    if (count > content.size() - at) count = content.size() - at;
    if (!splitter.Split(content.subspan(at, count))) break;
    at += count;
  }
  std::size_t n = 0;
  for (const vorn::LineNode* node = head; node != nullptr; node = node->Next, ++n) {
    if (n >= want.size()) Fail("a node too many", n, node->Text.View(), "");
    if (node->Text.View() != want[n]) Fail("wrong node text", n, node->Text.View(), want[n]);
    if (node->Next == nullptr && node != tail) Fail("the tail is not the last node", n, "", "");
  }
  if (n != want.size()) Fail("too few nodes", n, "", n < want.size() ? want[n] : "");
  if ((head == nullptr) != (tail == nullptr)) Fail("head and tail disagree", 0, "", "");
  if (head != nullptr) {
    // Numbers before the first line and past the last one.
    auto last = static_cast<std::int16_t>(want.size());
    if (vorn::GetLine(head, 0).View() != want.front()) Fail("GetLine 0", 0, "", want.front());
    if (vorn::GetLine(head, 1).View() != want.front()) Fail("GetLine 1", 0, "", want.front());
    if (vorn::GetLine(head, last).View() != want.back()) {
      Fail("GetLine last", n - 1, "", want.back());
    }
    if (vorn::GetLine(head, static_cast<std::int16_t>(last + 1)).View() != want.back()) {
      Fail("GetLine past the end", n - 1, "", want.back());
    }
  }
  vorn::ResetNodeMemory(mark);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  if (input.empty()) return 0;
  std::size_t count = input[0] % 8;
  if (input.size() < 1 + count) return 0;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) sizes.push_back(1 + input[1 + i] % 128u);
  std::span<const std::uint8_t> content = input.subspan(1 + count);

  CheckLoop<vorn::kLineCapacity>(content, sizes);
  CheckLoop<vorn::kFileNameCapacity>(content, sizes);
  CheckList(content, sizes);
  return 0;
}

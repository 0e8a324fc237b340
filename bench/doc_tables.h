// The tables a benchmark writes into docs/performance.md. The document is
// written by hand; a program replaces only what stands between a line
// "<!-- table:NAME -->" and the next "<!-- end -->", and leaves everything
// else as it finds it.
#pragma once

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// 31655 -> "31,655"
inline std::string Thousands(long long n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    std::size_t left = digits.size() - i;
    if (i > 0 && left % 3 == 0 && digits[i - 1] != '-') out += ',';
    out += digits[i];
  }
  return out;
}

inline std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Puts `table` (Markdown, ending with a newline) between the markers of
// table `name` in `document`, in place of what stood there.
inline void ReplaceTable(std::string& document, std::string_view name, std::string_view table) {
  const std::string begin = "<!-- table:" + std::string(name) + " -->\n";
  const std::string end = "<!-- end -->";
  std::size_t from = document.find(begin);
  std::size_t to = from == std::string::npos ? from : document.find(end, from + begin.size());
  if (to == std::string::npos) {
    throw std::runtime_error("no lines \"" + begin.substr(0, begin.size() - 1) + "\" and \"" + end +
                             "\" in the document");
  }
  from += begin.size();
  document.replace(from, to - from, table);
}

// The first line `command` writes, or "unknown".
inline std::string FirstLineOf(const std::string& command) {
  std::string line;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[512];
    if (std::fgets(buf, sizeof buf, pipe) != nullptr) line = buf;
    ::pclose(pipe);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line.empty() ? "unknown" : line;
}

// The processor's model, how many are online and the system, for a table
// of the setting.
inline std::string MachineText() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string model = "unknown processor";
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.starts_with("model name")) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname system{};
  ::uname(&system);
  return model + ", " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
         " processors online (`nproc`); " + system.sysname + " " + system.release + " " +
         system.machine;
}

}  // namespace vorn::bench

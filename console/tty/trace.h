// A trace of the backend's decisions (a frame held back, the kind frames are
// proved by, an answer given up, a stop's steps), for a developer puzzling
// over a user's odd terminal. Built in only with the build option
// VORN_TRACE; such a build writes it to the file the environment variable
// VORN_TRACE names, if any. Otherwise every call compiles to nothing.
#pragma once

namespace vorn::trace {

#ifdef VORN_TRACE
inline constexpr bool kBuiltIn = true;
#else
inline constexpr bool kBuiltIn = false;
#endif

// One line: the milliseconds since the first line, and the message.
void Write(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <typename... Args>
inline void Log(const char* format, Args... args) {
  if constexpr (kBuiltIn) Write(format, args...);
}

}  // namespace vorn::trace

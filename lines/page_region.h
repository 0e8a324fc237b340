// Address space for the node memory: reserved whole, backed by the system
// only where it is written, and handed back a page at a time.
#pragma once

#include <cstddef>

namespace vorn {

// `bytes` of zeroed, writable memory; null when the system refuses.
void* ReserveRegion(std::size_t bytes);
// Has the system back the pages that [from, from + bytes) touches now, ahead
// of their first write.
void BackPages(void* from, std::size_t bytes);
// Gives the whole pages inside [from, from + bytes) back to the system; they
// read as zero afterwards.
void ReleasePages(void* from, std::size_t bytes);

}  // namespace vorn

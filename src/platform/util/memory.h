// Handing freed memory back to the system.
#pragma once

namespace feldora {

// Large temporary texts, maps and records (a window's start, a broadcast replacing every window's
// records) are freed into the allocator, which keeps the pages for the process. Once the program
// has been quiet for a few seconds after the last call, the freed pages go back to the system.
// Not at once: giving them back while windows open or broadcasts follow each other would make
// every following write fault its pages in again.
void releaseFreedMemorySoon();

} // namespace feldora

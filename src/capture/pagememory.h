#pragma once

#include <cstddef>
#include <memory>

// Memory for the fixed-size pages that hold a log's rows. Fresh memory costs a page fault
// for every 4 KiB on its first write, which is a large part of taking a fast stream in;
// asking the system to map a whole page at once is much cheaper.
namespace PageMemory {

struct Release
{
    void operator()(char *bytes) const;
};
using Pointer = std::unique_ptr<char[], Release>;

// `size` bytes, uninitialised, mapped in for writing where the system can do that up front.
Pointer allocate(std::size_t size);

} // namespace PageMemory

// Memory for arrays of hundreds of MiB, which the reading of a large file
// fills once, front to back. Where the system has large pages, the block asks
// for them: a fresh page costs the system a fault and zeroing it, and with
// pages of 2 MiB rather than 4 KiB the faults all but vanish.
#pragma once

#include <cstddef>
#include <memory>

namespace kvx::arrays {

struct LargeFree {
    std::size_t bytes;
    void operator()(void* p) const noexcept;
};
using LargeBlock = std::unique_ptr<void, LargeFree>;

// `bytes` of memory, contents undefined; throws std::bad_alloc.
LargeBlock allocate_large(std::size_t bytes);

}  // namespace kvx::arrays

#include <sys/mman.h>

#include <new>

#include "arrays/large_memory.h"

namespace kvx::arrays {

void LargeFree::operator()(void* p) const noexcept {
    if (p != nullptr) munmap(p, bytes);
}

LargeBlock allocate_large(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // A hint; where the system says no, the pages are the usual ones.
    static_cast<void>(madvise(p, bytes, MADV_HUGEPAGE));
#endif
    return LargeBlock(p, LargeFree{bytes});
}

}  // namespace kvx::arrays

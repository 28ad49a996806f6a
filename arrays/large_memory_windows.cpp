#include <cstdlib>
#include <new>

#include "arrays/large_memory.h"

namespace kvx::arrays {

void LargeFree::operator()(void* p) const noexcept { std::free(p); }

LargeBlock allocate_large(std::size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return LargeBlock(p, LargeFree{bytes});
}

}  // namespace kvx::arrays

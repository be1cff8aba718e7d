/*
 * Numbers letter objects from one process-wide atomic counter, which starts at 1.
 */
#include "TextWordFragment.h"

#include <atomic>

namespace Image {

namespace {
std::atomic<uint32_t> nextLetterIdentity{1};
}

CLetterIdentity::CLetterIdentity()
    : value(static_cast<int32_t>(nextLetterIdentity.fetch_add(1, std::memory_order_relaxed)))
{
}

} // namespace Image

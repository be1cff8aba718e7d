#pragma once
// The SHA-1 compression of whole 64-byte blocks: the portable form, and on x86-64 processors with
// the SHA extensions the form that uses them. Best() picks one, once.

#include <cstddef>
#include <cstdint>

namespace Cobalt::Sha1Compression {

constexpr int BlockSize = 64;

using TCompress = void (*)(uint32_t state[5], const unsigned char* blocks, size_t count);

void Portable(uint32_t state[5], const unsigned char* blocks, size_t count);
// Null when the processor cannot run it.
TCompress Accelerated();
TCompress Best();

} // namespace Cobalt::Sha1Compression

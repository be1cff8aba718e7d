#pragma once
// Character classes of the language-information library.

#include <bitset>

namespace LangInfo::Unicode {

// One bit per UTF-16 code unit (0x0000 to 0xFFFF).
using CCodeUnitSet = std::bitset<0x10000>;

// The letters: set exactly where ICU's u_isalpha holds (the general categories Lu, Ll, Lt, Lm, Lo
// and the other alphabetic characters). Surrogate code units (0xD800 to 0xDFFF) are never letters,
// so a caller that tests both halves of a character above U+FFFF drops it. Trained data that codes
// letters-only text depends on this set: changing it changes their codes. Built once, on the first
// call; safe to read from any thread.
const CCodeUnitSet& GetLetters();

} // namespace LangInfo::Unicode

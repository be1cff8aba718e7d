#pragma once
// What `analyse VERB --help` prints beyond the verb's arguments and summary: its options and the
// fields of its output with their meaning and units.

#include <string>

namespace Analyse {

// The verb's options and output fields, or null for a verb without them.
const char* VerbHelp(const std::string& verb);

} // namespace Analyse

#pragma once
// Helpers on the feature vectors that the encoders make.

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Array.h>

namespace KelpML {

// The vectors one after another, in order; an empty vector adds nothing.
CFloatVector Concat(const LObj::CArray<CFloatVector>& vectors);

} // namespace KelpML

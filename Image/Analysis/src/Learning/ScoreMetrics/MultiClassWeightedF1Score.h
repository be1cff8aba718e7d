#pragma once
// The F1 measure of every class weighted by the class's share of the vectors: a score of the
// cross-validation of the neural-network library.

#include <KelpML/Classic/CrossValidation.h>

namespace Image {

// results[i] belongs to vector i of the problem; the vector weights play no part. A class that is
// never predicted and has no vectors has F1 1 and weight 0. A null problem or a result count other
// than the vector count is the internal error.
double MultiClassWeightedF1Score(const LObj::CArray<KelpML::CClassificationResult>& results,
                                 const KelpML::IProblem* problem);

} // namespace Image

#pragma once
// The identity-document reader: what the engine and the host tool share with it.

namespace Image {

namespace IDReader {

// The layout of a document model (any stored value is held; the reader accepts only these two).
enum TIDDocumentType : int
{
	IDDT_IDCard = 0,   // an ID-1 card: exactly one page
	IDDT_Passport = 1, // a passport spread: exactly two pages
};

// The kind of classifier a training run builds.
enum THypothesesClassifier : int
{
	HC_GradientBoosting = 0, // gradient boosting over all classes at once
	HC_OneVersusAllGradientBoosting = 1,
	HC_Linear = 2, // linear, one versus all
	HC_Svm = 3,    // support vector machine, one versus all
	HC_Heuristic = 4,
	HC_Naive = 5,
};

} // namespace IDReader

} // namespace Image

#pragma once
// The fragment orientation classifier: one run of the fragment network on the piece of text, whose
// four probabilities give the class when the best of them is high enough.

#include <Image/TextFragmentOrientationClassifier.h>

#include <LObj/Strings.h>

namespace Image {

// The best probability a class needs to be the answer.
constexpr float FragmentOrientationThreshold = 0.85f;

class CTextFragmentOrientationClassifier : public ITextFragmentOrientationClassifer
{
public:
	CFragmentOrientation Classify(const IImage* fragment) const override;

	// "Result = <name>\n[\n" with one "<probability> - <class name>\n" line per class, then "]\n".
	static LObj::CUnicodeString LogPredictionResult(const CFragmentOrientation& result);
};

// The class of the highest probability, the lower one on ties.
int MostProbableFragmentOrientation(const CFragmentOrientation& result);

} // namespace Image

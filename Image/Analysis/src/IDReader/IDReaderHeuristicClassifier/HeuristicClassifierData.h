#pragma once
// The four parameters of the heuristic classifier and the data object that stores them in the
// document model.

#include <HypothesesClassifier.h>

#include <LObj/Archive.h>
#include <LObj/Strings.h>

namespace Image::IDReader {

struct CHeuristicParameters
{
	// Added to every hypothesis's score.
	double ScoreOffset = 35.0;
	// The least HullOverlap of a suitable hypothesis.
	double MinimalOverlap = 0.025;
	// The least HullInclusion of a suitable hypothesis.
	double MinimalInclusion = 0.5;
	// The share of the best score that another hypothesis must exceed to be selected too.
	double RelativeScore = 0.4;

	bool operator==(const CHeuristicParameters&) const = default;
};

// "Image.Analysis.IDReader.HeuristicClassifierData".
class CHeuristicClassifierData : public IHypothesesClassifierData
{
public:
	// The defaults.
	CHeuristicClassifierData() = default;
	explicit CHeuristicClassifierData(const CHeuristicParameters& parameters) : parameters(parameters) {}

	const CHeuristicParameters& GetParameters() const { return parameters; }

	// "Image.Analysis.IDReader.HeuristicClassifier".
	LObj::CUnicodeString GetClassifierClassName() const override;
	// Version 1: the four doubles in the order of the parameters; version 0 holds none and loads as
	// the defaults.
	void Serialize(LObj::CArchive& archive) override;

private:
	CHeuristicParameters parameters;
};

} // namespace Image::IDReader

#pragma once
// The writing-type classifier. One small network judges one text fragment at a time; the classifier
// cuts fragments from the page, restricts the answers to the allowed writing types, keeps votes per
// network class and answers for fragments, blocks, pages and pages of detected text objects.

#include "WritingTypeClasses.h"

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Image/WritingTypeClassifier.h>
#include <KDTree.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Strings.h>

namespace Image {

class CWritingTypeClassifier : public IWritingTypeClassifier, public IDebugWritingTypeClassifer
{
public:
	struct CClassifiedFragment
	{
		// On the page, after growing and clipping.
		LObj::CRect Rect;
		CNetworkScores Probs;
		// Probs times the allowed mask, normalised to sum 1.
		CNetworkScores MaskedProbs;
		// The decision: a network class, -1 when no class is sure enough, 11 before classification.
		int Class = NotClassified;
		bool IsVertical = false;
		bool IsClassified = false;
		// Across the text: the rectangle's width for a vertical fragment, its height otherwise.
		int FragmentHeight = 0;
	};

	struct CFragmentCenterWithIdx
	{
		int x = 0;
		int y = 0;
		int Index = 0;
	};

	CWritingTypeClassifier();

	void Initialize(const IImage* page, const CWritingTypes& allowed) override;
	void AddWordFragment(const LObj::CRect& word, bool vertical) override;
	CWritingTypes BlockWritingType(const LObj::CRect& block) override;
	CWritingTypes PageWritingType() override;
	TWritingType PageMainWritingType() override;
	void Reset() override;
	TWritingType ClassifyFragment(const IImage* fragment) const override;
	TWritingType ClassifyPage(const IImage* page, const IDetectedObjects* objects,
	                          const CWritingTypes& allowed) const override;

	// The scores table, the masked scores table and the decision of a fragment, for traces.
	static LObj::CUnicodeString createDesc(const CClassifiedFragment& fragment);
	// "Type" and "Prob" of every network class, lines ended by "\r\n".
	static LObj::CUnicodeString createLogString(const CNetworkScores& scores);

private:
	friend class CWritingTypeClassifierTestAccess;

	static constexpr int NotClassified = 11;

	LObj::CPtr<const IImage> page;
	LObj::CRect pageRect;
	CWritingTypes allowed = AllWritingTypes;
	CNetworkScores allowedMask;
	LObj::CArray<CClassifiedFragment> fragments;
	LObj::CVector<int, NetworkClassCount> counters;
	C2DTree<CFragmentCenterWithIdx> centers;

	// The network's scores of the image.
	CNetworkScores classify(const IImage* image) const;
	void classify(CClassifiedFragment& fragment) const;
	// Grows the piece across the text, clips it to the page and keeps it as a classified fragment;
	// false when it nearly repeats a kept fragment, which ends its word.
	bool addPiece(LObj::CRect piece, bool vertical);
	// The pieces of a word of aspect above 15, about ten thicknesses long.
	LObj::CArray<LObj::CRect> cutLongFragment(const LObj::CRect& word, bool vertical) const;
	bool shouldClassifyFragment(const LObj::CRect& rect) const;
	CNetworkScores createAllowedMask() const { return createAllowedMask(allowed); }
	CNetworkScores createAllowedMask(const CWritingTypes& types) const;
	// Trace hooks: they write nothing.
	void logFragmentsWithProperties() const {}
	void logFragmentsWithPropertiesForBlock(const LObj::CArray<CClassifiedFragment>&) const {}
};

} // namespace Image

#pragma once
// The SegLinks word merger: words decoded from the network become text lines. A long word seeds a
// line and absorbs, one at a time, earlier lines and other words that lie close, have a similar
// scale, sit on its extended centre line, point its way and do not blow up the merged box. Lines
// holding most of a later record swallow it; the result comes back in reading order.
//
// Angles are compared as plain differences without wrap-around, so near-vertical words whose
// directions lie on both sides of ±π/2 do not merge.

#include <Image/SegLinks.h>

#include <Cobalt.Geometry.ConvexPolygon.h>
#include <Cobalt.Geometry.Line.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

#include <numbers>

namespace Image {

class CTextWordFragment;

class CSegLinkMergeWordsBasic
{
public:
	// One word or line while words are merged. Between merges ClassProbabilities holds sums;
	// NormalizeProbabilities turns them into means.
	class CTextAreaWithMetadata
	{
	public:
		// Refits the area from the word's segments (at least one; the internal error otherwise).
		explicit CTextAreaWithMetadata(const CClassifiedTextArea& word);
		CTextAreaWithMetadata(const LObj::CArray<CSegmentPolygon>& segments,
		                      const LObj::CArray<float>& probabilities);

		const CClassifiedTextArea& GetTextArea() const { return area; }
		const CClassifiedTextArea& GetBoundingBox() const { return area; }
		const LObj::CArray<CSegmentPolygon>& GetSegments() const { return area.Segments; }
		const LObj::CArray<float>& GetProbabilities() const { return area.ClassProbabilities; }
		int GetNumberOfSegments() const { return area.Segments.Size(); }
		int GetNumberOfMergedWords() const { return mergedWordsCount; }
		const CFPoint& GetCenter() const { return center; }
		const Cobalt::Geometry::CFSegment& GetCenterLine() const { return centerLine; }
		double GetWidth() const { return area.Width; }
		double GetHeight() const { return area.Height; }
		double GetDirection() const { return area.Angle; }
		double GetWordAspectRatio() const { return area.Width / area.Height; }
		Cobalt::Geometry::CFConvexPolygon GetConvexPolygon() const;

		// Takes in the other's segments (or, as boxes, replaces both by one segment per quadrangle),
		// refits the area in the given direction and adds the other's probabilities.
		void Merge(const CTextAreaWithMetadata& other, double angle, bool asBoxes);
		// The hulls overlap by at least ratio times the smaller hull's area.
		bool Contains(const CTextAreaWithMetadata& other, float ratio) const;
		void NormalizeProbabilities();

	private:
		CClassifiedTextArea area;
		CFPoint center;
		Cobalt::Geometry::CFSegment centerLine;
		int mergedWordsCount = 1;

		void buildWordPolygon();
		void buildWordPolygon(double angle);
		void updateCenterAndCenterLine();
		static CFPoint getWordCenterPoint(const LObj::CVector<CFPoint, 4>& quadrangle);
		void calculateWordCenterLine();
		static CSegmentPolygon convertQuadrangleToSegmentPolygon(const LObj::CVector<CFPoint, 4>& quadrangle);
		void accumulateProbabilities(const CTextAreaWithMetadata& other);
	};

	double MaxAngleDifference = std::numbers::pi / 15;
	double SizeRatio = 1.5;
	double ElongatedAspectRatio = 2.0;
	double CenterLineAspectLimit = 2.5;
	double AveragingHeightRatio = 2.0;
	int MinLineSegments = 5;
	double MaxAreaGrowth = 1.4;
	double MinAreaRatio = 0.9;
	double DistanceWidthDivisor = 2.0;
	double DistanceHeightFactor = 2.0;

	// lines is emptied and receives the lines and the unmerged words in reading order. The image is
	// not used.
	void MergeWordsToLines(LObj::CArray<CClassifiedTextArea>& lines,
	                       const LObj::CArray<CClassifiedTextArea>& words, const IImage* image) const;

	// The steps of the merge.
	void mergeWordsToLines(LObj::CArray<CClassifiedTextArea>& lines,
	                       const LObj::CArray<CClassifiedTextArea>& words) const;
	// Merges the candidate into the line when every test passes.
	bool isSuitableToMerge(CTextAreaWithMetadata& line, const CTextAreaWithMetadata& candidate) const;
	bool wordsCloseEnough(const CTextAreaWithMetadata& line, const CTextAreaWithMetadata& candidate) const;
	bool wordsHaveSimilarScale(const CTextAreaWithMetadata& line,
	                           const CTextAreaWithMetadata& candidate) const;
	bool centerLineIntersects(const CTextAreaWithMetadata& line,
	                          const CTextAreaWithMetadata& candidate) const;
	bool wordsDirectionMatch(const CTextAreaWithMetadata& line, const CTextAreaWithMetadata& candidate) const;
	double computeMergedDirectionAngle(const CTextAreaWithMetadata& line,
	                                   const CTextAreaWithMetadata& candidate) const;
	bool isSuitableByAreas(const CTextAreaWithMetadata& line, const CTextAreaWithMetadata& candidate,
	                       const CTextAreaWithMetadata& mergedBySegments,
	                       const CTextAreaWithMetadata& mergedByBoxes) const;
	// out receives the records of in that no earlier record (by segment count) holds half of.
	void mergeIntersections(LObj::CArray<CTextAreaWithMetadata>& out,
	                        LObj::CArray<CTextAreaWithMetadata>& in) const;
	// Reading order through the vanishing points of the classical words builder.
	void sortLines(LObj::CArray<CTextAreaWithMetadata>& records) const;

	// The segment grown beyond both ends by its own length.
	static Cobalt::Geometry::CFSegment expandLineBySelfLength(const Cobalt::Geometry::CFSegment& segment);
	// The segment crosses an edge of the quadrangle.
	static bool isIntersectSegmentQuadrangle(const Cobalt::Geometry::CFSegment& segment,
	                                         LObj::CVector<CFPoint, 4> quadrangle);
	// The direction from the end with the smaller x to the other; π/2 when both share x.
	static double getAngleOfLineSegment(const Cobalt::Geometry::CFSegment& segment);
	static void addWordForSorting(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
	                              const CTextAreaWithMetadata& record, int index);
};

} // namespace Image

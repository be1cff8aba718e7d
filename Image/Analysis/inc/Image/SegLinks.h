#pragma once
// The SegLinks text detector's parameters ("Image.Analysis.SegLinksDetectorParams"), its network
// table and the records its words and lines come back in.
//
// The records are shared with the word merger, the text-line corrector, the vanishing-point finder
// and the identity-document reader: fields, order and meanings are a contract.

#include <Cobalt.Geometry.Polygon.h>
#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

// Setters store the value without checks; a value out of range fails where it is used (a net type
// when the detector initialises, a search mode when a size is evaluated, post-processor options
// when a non-empty result is post-processed).
//
// The archive keeps only the two thresholds and the omit flag: a round trip leaves the net type, the
// search mode and the post-processor options as the receiving object had them.
class ISegLinksDetectorParams : public virtual LObj::IObject
{
public:
	enum PostProcessorOptions : int32_t
	{
		// The decoded words are the result.
		PPO_None = 0,
		// Words merged into lines.
		PPO_MergeWords = 1,
		// Then the line angles corrected with vanishing points.
		PPO_MergeWordsAndCorrectAngles = 2,
		// Then the lines merged once more and the angles corrected again.
		PPO_MergeLinesAndCorrectAgain = 3,
	};
	// Indexes NetNameEnum.
	enum NetType : int32_t
	{
		NT_BasicMnv2 = 0,
		NT_FastMnv2 = 1,
		NT_AccurateMnv2 = 2,
		NT_Vgg = 3,
		NT_VoxMnv2 = 4,
		NT_PassportRuMnv2 = 5,
		NT_PassportRuClassificationMnv2 = 6,
		NT_IDsMnv2 = 7,
		NT_IDsMnv2Small = 8,
		NT_DA = 9,
		NT_DAHW = 10,
	};
	// Scales the network's base shorter side.
	enum SearchMode : int32_t
	{
		SM_Half = 0,
		SM_AsStored = 1,
		SM_Double = 2,
	};

	virtual double GetSegmentScoreThreshold() const = 0;
	virtual void SetSegmentScoreThreshold(double threshold) = 0;
	virtual double GetLinksScoreThreshold() const = 0;
	virtual void SetLinksScoreThreshold(double threshold) = 0;
	virtual PostProcessorOptions GetPostProcessorOptions() const = 0;
	virtual void SetPostProcessorOptions(PostProcessorOptions options) = 0;
	virtual NetType GetNetType() const = 0;
	virtual void SetNetType(NetType type) = 0;
	virtual SearchMode GetSearchMode() const = 0;
	virtual void SetSearchMode(SearchMode mode) = 0;
	// Without the projective matrices and the rectified word images.
	virtual bool GetOmitImages() const = 0;
	virtual void SetOmitImages(bool omit) = 0;
};

// The network of each NetType; its file is the name followed by ".cnnmodel".
class NetNameEnum
{
public:
	static constexpr int Count = 11;
	// A value outside 0..Count-1 is the internal error.
	static LObj::CUnicodeString GetName(int netType);
	static LObj::CUnicodeString GetFileName(int netType);
};

// One segment: a small rotated rectangle covering part of a word.
struct CSegmentPolygon
{
	// The four vertices of the rotated rectangle.
	Cobalt::Geometry::CFPolygon Polygon;
	CFPoint Center;
	// The extent across the segment's direction; a segment the word merger makes from a whole word
	// box carries the longer of that box's first two edges.
	double Height = 0;
	// The direction in radians as the network predicted it (for a merger-made segment, the
	// direction of that edge).
	double Angle = 0;
};

// One word or line. Coordinates are image pixels, y downward.
struct CSegLinksTextArea
{
	// For a decoded word: start-top, end-top, end-bottom, start-bottom, where start and end follow
	// Angle and top is the side of smaller y in the word's own frame.
	LObj::CVector<CFPoint, 4> Quadrangle;
	// The mean height of the word's segments.
	double SegmentHeight = 0;
	// The extents of the quadrangle along and across Angle.
	double Width = 0;
	double Height = 0;
	// The direction in radians from the x axis toward +y.
	double Angle = 0;
	// Image coordinates onto the upright rectangle (0, 0)-(Width, Height), and back. All zeros, and
	// no image, when images are omitted.
	LObj::CMatrix<double, 3, 3> ToRectified;
	LObj::CMatrix<double, 3, 3> FromRectified;
	// The word cut out of the caller's image and made upright, Width x Height pixels (rounded).
	// Copies of the record share it.
	LObj::CPtr<IImage> RectifiedImage;
};

struct CClassifiedTextArea : public CSegLinksTextArea
{
	// The word's segments, in the coordinates of the network input: unlike the fields above they
	// are not mapped back to the caller's image.
	LObj::CArray<CSegmentPolygon> Segments;
	// One probability per word class: the mean over the segments of each segment's class softmax
	// (for merged lines, the merger's value); empty when the network has no class outputs.
	LObj::CArray<float> ClassProbabilities;

	CClassifiedTextArea() = default;
	CClassifiedTextArea(const CSegLinksTextArea& area, const LObj::CArray<float>& probabilities,
	                    const LObj::CArray<CSegmentPolygon>& segments)
	    : CSegLinksTextArea(area), Segments(segments), ClassProbabilities(probabilities)
	{
	}
};

// The SegLinks text detector ("Image.Analysis.SegLinks"): the words of an image, each with its
// quadrangle, size and direction in the image's coordinates and, unless the parameters omit them,
// the matrices to an upright rectangle and the word's rectified image. Serves one thread at a time.
class ISegLinks : public virtual LObj::IObject
{
public:
	// Loads the parameters' network (default parameters for null) and appends the areas to the
	// array, which must be empty. A null image is the internal error.
	virtual void FindText(const IImage* image, const ISegLinksDetectorParams* params,
	                      LObj::CArray<CSegLinksTextArea>& areas) = 0;
};

} // namespace Image

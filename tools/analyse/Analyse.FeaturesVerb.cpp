// analyse features --kind orb|sift|akaze|kaze|brisk|fast|tarf|words [--count N] [--descriptors]
// [--draw OUT.png] IMAGE…: detects and describes feature points of each image with the extractor of
// that kind, created by its registered name, and prints them as JSON (FAST and word centroids only
// detect: their descriptor is null, and word centroids come with the page's text size; TARF prints
// triplets of a blob and two corners). But for word centroids, an image above the feature pixels
// (Analyse.FeatureImages.h) is described on a reduced copy, named with the factors of its sides in
// "reduced", and its points are mapped back to the image's own pixels.

#include "Analyse.Drawing.h"
#include "Analyse.FeatureImages.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/FeaturesExtractor.h>
#include <Image/ImageFiles.h>
#include <LObj/Registry.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace Analyse {

namespace {

// One row of the table of kinds: which objects to create and which steps of the run apply. A row
// that leaves out the trailing flags gets their defaults, a plain extractor that describes its
// points.
struct CKind
{
	const wchar_t* Extractor;
	const wchar_t* DetectorParams; // null: the extractor takes its defaults in SetImage
	bool Describes = true;
	bool Triplets = false;
	bool WordCentroids = false; // SetImage takes the parameters and fixes the text size
};

// The table is built on the first call and shared from then on. parse lets only names found here
// through, so the later lookups with at() do not fail. A new kind needs its row here and its name
// in the usage texts and messages, which are written out by hand.
const std::map<std::string, CKind>& kinds()
{
	static const std::map<std::string, CKind> known = {
	    {"akaze", {L"Image.Analysis.AKAZEFeaturesExtractor", nullptr}},
	    {"brisk", {L"Image.Analysis.BRISKFeaturesExtractor", L"Image.Analysis.BRISKDetectorParams"}},
	    {"fast", {L"Image.Analysis.FASTFeaturesDetector", L"Image.Analysis.FASTDetectorParams", false}},
	    {"kaze", {L"Image.Analysis.KAZEFeaturesExtractor", nullptr}},
	    {"orb", {L"Image.Analysis.ORBFeaturesExtractor", L"Image.Analysis.ORBDetectorParams"}},
	    {"sift", {L"Image.Analysis.SIFTFeaturesExtractor", L"Image.Analysis.SIFTDetectorParams"}},
	    {"tarf", {L"Image.Analysis.TARFFeaturesExtractor", L"Image.Analysis.TARFDetectorParams", true, true}},
	    {"words",
	     {L"Image.Analysis.WordCentroidFeaturesExtractor", L"Image.Analysis.WordCentroidDetectorParams",
	      false, false, true}},
	};
	return known;
}

// The checked command line of one run. After parse, Kind is a key of kinds() and Images holds at
// least one file.
struct COptions
{
	std::string Kind;
	int Count = 0; // 0: the parameters' default
	bool Descriptors = false;
	std::string Draw;
	std::vector<std::string> Images;
};

// Reads the options in any order and checks their combinations only after the loop, because
// --count or --descriptors may stand before the --kind they depend on. A repeated option replaces
// its earlier value, while image files add up.
COptions parse(const std::vector<std::string>& arguments)
{
	COptions options;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		// Moves i on to the value, so the loop does not see it again as an option or an image. The
		// reference argument was bound before that and still names the option, which the error
		// message relies on. The next argument is taken as it stands, even if it begins with two
		// dashes.
		const auto value = [&]() -> const std::string& {
			if (i + 1 >= arguments.size()) {
				throw CUsageError(argument + " needs a value");
			}
			return arguments[++i];
		};
		if (argument == "--kind") {
			options.Kind = value();
			if (kinds().count(options.Kind) == 0) {
				throw CUsageError("unknown feature kind: " + options.Kind +
				                  " (orb, sift, akaze, kaze, brisk, fast, tarf or words)");
			}
		} else if (argument == "--count") {
			const std::string& text = value();
			// stoi stops at the first character that is not part of the number and reports how far
			// it came. For "12x" it yields 12 with used at 2 of 3 characters, so the comparison
			// below turns it down.
			size_t used = 0;
			try {
				options.Count = std::stoi(text, &used);
			} catch (const std::exception&) {
				// Text without a number, or with one too large for an int, throws. Setting used to
				// 0 then makes it differ from the length of the text, so this case ends in the
				// same usage error as the others.
				used = 0;
			}
			// The second half turns down numbers that parse in full but are no count, such as 0 or
			// -5. This also keeps 0 free to mean that the option was not given.
			if (used != text.size() || options.Count < 1) {
				throw CUsageError("--count needs a positive number, not " + text);
			}
		} else if (argument == "--descriptors") {
			options.Descriptors = true;
		} else if (argument == "--draw") {
			options.Draw = value();
		} else if (argument.starts_with("--")) {
			throw CUsageError("unknown option of features: " + argument);
		} else {
			options.Images.push_back(RequireFile(argument));
		}
	}
	if (options.Kind.empty()) {
		throw CUsageError("features needs --kind orb|sift|akaze|kaze|brisk|fast|tarf|words");
	}
	if (options.Images.empty()) {
		throw CUsageError("features needs an image file");
	}
	// akaze and kaze have no parameters object to carry the count. words has one, but is excluded
	// by its flag.
	if (options.Count > 0 &&
	    (kinds().at(options.Kind).DetectorParams == nullptr || kinds().at(options.Kind).WordCentroids)) {
		throw CUsageError("--count applies to orb, sift, brisk, fast and tarf");
	}
	// This concerns fast and words, the rows with Describes off. printPoints computes no
	// descriptors for them, so its array would have nothing to index.
	if (options.Descriptors && !kinds().at(options.Kind).Describes) {
		throw CUsageError("--descriptors does not apply to " + options.Kind + ": it only detects");
	}
	// One output path can hold the drawing of one image only.
	if (!options.Draw.empty() && options.Images.size() != 1) {
		throw CUsageError("--draw takes one image");
	}
	return options;
}

// A binary descriptor becomes a string of hexadecimal digits, two to a byte in the order of the
// bytes; any other becomes an array of numbers.
std::string descriptorJson(const Image::IPointDescriptor& descriptor)
{
	std::string json;
	if (descriptor.IsBinaryDescriptor()) {
		const Image::CDescriptorBytes& bytes = descriptor.GetBinaryDescriptorData();
		// Rounds the bits up to whole bytes: 256 bits give 32 bytes, and 486 bits give 61, the
		// last of them partly used. The loop goes by this count and not by the size of the byte
		// container.
		const int used = (descriptor.GetBinaryDescriptorBitSize() + 7) / 8;
		json = "\"";
		for (int i = 0; i < used; i++) {
			// Room for two digits and the terminating zero.
			char hex[3];
			std::snprintf(hex, sizeof(hex), "%02x", bytes[i]);
			json += hex;
		}
		return json + "\"";
	}
	json = "[";
	const Image::CDescriptorFloats& values = descriptor.GetDescriptorData();
	for (int i = 0; i < values.Size(); i++) {
		json += (i > 0 ? ", " : "") + JsonNumber(values[i]);
	}
	return json + "]";
}

// The drawing is made on the image file at full size, so the points must already be mapped back
// from a reduced copy.
void draw(const std::string& image, const std::string& output,
          const LObj::CArray<Image::CFeaturePoint>& points)
{
	CDrawing picture(image);
	for (const Image::CFeaturePoint& point : points) {
		const cv::Point2d center(point.Point.x, point.Point.y);
		// The size is taken as a diameter: 12 draws a radius of 6. A point without a size gets a
		// fixed radius of 3 so that it can be seen.
		const double radius = point.Size > 0 ? point.Size / 2 : 3;
		picture.Circle(center, radius);
		// A negative angle stands for no direction, and pointJson prints null for it. Other angles
		// are in radians and draw a line from the center to the circle.
		if (point.Angle >= 0) {
			picture.Line(center, center + cv::Point2d(std::cos(point.Angle), std::sin(point.Angle)) * radius);
		}
	}
	picture.Write(output);
}

// Leaves the JSON object open on purpose, so that the caller can add a descriptor before it writes
// the closing brace. Both describedJson and printPoints close it themselves.
std::string pointJson(const Image::CFeaturePoint& p)
{
	return "{\"x\": " + JsonNumber(p.Point.x) + ", \"y\": " + JsonNumber(p.Point.y) +
	       ", \"size\": " + JsonNumber(p.Size) +
	       ", \"angle\": " + (p.Angle >= 0 ? JsonNumber(Degrees(p.Angle)) : std::string("null")) +
	       ", \"octave\": " + std::to_string(p.Octave) + ", \"score\": " + JsonNumber(p.Score) +
	       ", \"id\": " + std::to_string(p.Id);
}

// For the points of triplets, which carry their descriptor with them; printPoints has its
// descriptors in a separate array instead. The pointer is followed only when descriptors are asked
// for.
std::string describedJson(const Image::CDescribedPoint& p, bool descriptors)
{
	return pointJson(p) + (descriptors ? ", \"descriptor\": " + descriptorJson(*p.Descriptor) : "") + "}";
}

// ", \"reduced\": [x, y]" with the factors of the sides of the copy the extractor saw, or nothing.
std::string reductionJson(const CFeatureImage& image)
{
	return image.IsReduced()
	           ? ", \"reduced\": [" + JsonNumber(image.ScaleX) + ", " + JsonNumber(image.ScaleY) + "]"
	           : "";
}

// The points of one image, in its own pixels, and what to draw.
LObj::CArray<Image::CFeaturePoint> printPoints(const COptions& options, const std::string& file,
                                               const CFeatureImage& image,
                                               const Image::IFeaturesDetectorParams* params)
{
	// The steps below depend on their order: the extractor takes the image, detects, then
	// describes, and only after that do the points leave the copy's coordinates. A new extractor
	// is created for each image, so none carries over from one file to the next.
	const CKind& kind = kinds().at(options.Kind);
	const auto extractor = LObj::CastOrFail<Image::IFeaturesExtractor>(LObj::DoCreateObject(kind.Extractor));
	LObj::CArray<Image::CFeaturePoint> points;
	LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> descriptors;
	// Only the word-centroid extractor reads parameters when it takes the image.
	const LObj::IObject* imageParams = nullptr;
	if (kind.WordCentroids) {
		imageParams = params;
	}
	extractor->SetImage(image.Image.Ptr(), imageParams);
	// The parameters are null for akaze and kaze, whose rows in the table name none.
	extractor->DetectFeaturePoints(params, points);
	std::string textSize;
	if (kind.WordCentroids) {
		// Can be read only after SetImage, which fixes the text size. The cast is to a reference,
		// so an extractor without this interface ends in an exception and not in a null pointer.
		textSize = ", \"text_size\": " +
		           std::to_string(
		               dynamic_cast<const Image::IWordCentroidFeaturesExtractor&>(*extractor).GetTextSize());
	}
	std::string descriptor = "null";
	if (kind.Describes) {
		// Must run before the points are mapped back, since the extractor holds the reduced copy
		// and looks the points up in its pixels. It runs without --descriptors too; that option
		// only decides whether the values are printed.
		extractor->ComputeDescriptors(nullptr, points, descriptors);
		descriptor = std::string("{\"binary\": ") + (extractor->IsBinaryDescriptor() ? "true" : "false") +
		             ", \"size\": " + std::to_string(extractor->GetDescriptorSize()) + "}";
	}
	// From here on the points are in the pixels of the image file, both for the JSON and for the
	// drawing the caller makes. On an image that was not reduced the factors are 1 and nothing
	// changes.
	for (Image::CFeaturePoint& point : points) {
		image.MapBack(point);
	}
	// The text size and the reduction are either empty or begin with their own comma, so they can
	// be set between the other keys without further tests.
	std::printf("{\"image\": %s, \"kind\": \"%s\", \"descriptor\": %s%s%s, \"count\": %d, \"points\": [",
	            JsonText(file).c_str(), options.Kind.c_str(), descriptor.c_str(), textSize.c_str(),
	            reductionJson(image).c_str(), points.Size());
	for (int i = 0; i < points.Size(); i++) {
		std::printf("%s\n  %s", i > 0 ? "," : "", pointJson(points[i]).c_str());
		if (options.Descriptors) {
			// Pairs the two arrays by index, so the points must not be sorted or filtered after
			// ComputeDescriptors unless the descriptors follow.
			std::printf(", \"descriptor\": %s", descriptorJson(*descriptors[i]).c_str());
		}
		std::printf("}");
	}
	std::printf("]}\n");
	return points;
}

// The counterpart of printPoints for the kind whose detector returns groups of three points. It
// prints one object per triplet and returns the single points, so that draw can treat both kinds
// alike.
LObj::CArray<Image::CFeaturePoint> printTriplets(const COptions& options, const std::string& file,
                                                 const CFeatureImage& image,
                                                 const Image::IFeaturesDetectorParams* params)
{
	const auto extractor = LObj::CastOrFail<Image::ITARFFeaturesExtractor>(
	    LObj::DoCreateObject(kinds().at(options.Kind).Extractor));
	LObj::CArray<Image::CTARFFeature> triplets;
	extractor->SetImage(image.Image.Ptr());
	// The table names a parameters object for tarf, so params is not null here. The cast to a
	// pointer yields null if that object lacks the TARF interface.
	extractor->DetectFeaturePoints(dynamic_cast<const Image::ITARFDetectorParams*>(params), triplets);
	std::printf("{\"image\": %s, \"kind\": \"tarf\"%s, \"count\": %d, \"triplets\": [",
	            JsonText(file).c_str(), reductionJson(image).c_str(), triplets.Size());
	LObj::CArray<Image::CFeaturePoint> points;
	for (int i = 0; i < triplets.Size(); i++) {
		Image::CTARFFeature& t = triplets[i];
		// The casts to the common base give the list one element type. Pointers are needed because
		// the points are changed in place within the triplet, before it is printed.
		for (Image::CFeaturePoint* point :
		     {static_cast<Image::CFeaturePoint*>(&t.Blob), static_cast<Image::CFeaturePoint*>(&t.Corner1),
		      static_cast<Image::CFeaturePoint*>(&t.Corner2)}) {
			image.MapBack(*point);
		}
		// The scale is a length in the copy's pixels, like a point's size, and takes the same
		// factor: 6 on a copy at half size becomes 12.
		t.BlobScale /= image.ScaleX;
		std::printf(
		    "%s\n  {\"blob\": %s, \"blob_id\": %d, \"blob_scale\": %s, \"corner1\": %s, \"corner1_id\": %d, "
		    "\"corner2\": %s, \"corner2_id\": %d}",
		    i > 0 ? "," : "", describedJson(t.Blob, options.Descriptors).c_str(), t.BlobId,
		    JsonNumber(t.BlobScale).c_str(), describedJson(t.Corner1, options.Descriptors).c_str(),
		    t.Corner1Id, describedJson(t.Corner2, options.Descriptors).c_str(), t.Corner2Id);
		// Only the base part of each point is kept, without the descriptor, as drawing needs no
		// more. Two triplets return six points.
		points.Add({t.Blob, t.Corner1, t.Corner2});
	}
	std::printf("]}\n");
	return points;
}

// Parses the options, sets up one parameters object for all the images, then for each image reads
// it, reduces it if need be, prints its features and draws them if asked to.
int features(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	const CKind& kind = kinds().at(options.Kind);
	// Stays null for a kind without parameters, and both print functions get it as it is.
	LObj::CPtr<Image::IFeaturesDetectorParams> params;
	if (kind.DetectorParams != nullptr) {
		params = LObj::CastOrFail<Image::IFeaturesDetectorParams>(LObj::DoCreateObject(kind.DetectorParams));
		// Without --count the object keeps its own default count.
		if (options.Count > 0) {
			params->SetFeaturePointCount(options.Count);
		}
	}
	return ForEachImage(options.Images, [&](const std::string& file) {
		const LObj::CPtr<Image::IImage> read = ReadImage(file);
		// Word centroids follow the text's size and take little memory: they see the image itself.
		const CFeatureImage image = kind.WordCentroids ? CFeatureImage{read} : ImageForFeatures(read);
		const LObj::CArray<Image::CFeaturePoint> points =
		    kind.Triplets ? printTriplets(options, file, image, params.Ptr())
		                  : printPoints(options, file, image, params.Ptr());
		// The drawing starts from the file, not from the possibly reduced copy; the points
		// returned above are already in its pixels.
		if (!options.Draw.empty()) {
			draw(file, options.Draw, points);
		}
	});
}

const CVerbRegistrar registrar(
    {"features",
     "--kind orb|sift|akaze|kaze|brisk|fast|tarf|words [--count N] [--descriptors] [--draw OUT.png] IMAGE...",
     "detect and describe feature points of each image and print them as JSON", features});

} // namespace

} // namespace Analyse

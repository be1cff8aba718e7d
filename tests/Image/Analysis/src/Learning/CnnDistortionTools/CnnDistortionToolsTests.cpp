/*
 * Checks the random distortion of training images and the wider training set built with it. A
 * transformer draws from its own generator, so its results depend on the calls made before, and
 * its archive has to carry that state. The widened problem groups the source vectors by class,
 * fills small classes up with distorted copies, can follow each vector with its rotations, and
 * computes features when the matrix is first asked for. The fixture puts small corner-reading
 * networks in place of large ones, so that features are quick to compute and the number of
 * processed images can be counted.
 */
#include <CnnDistortionTransformer.h>
#include <CnnRotatedImagesFeatures.h>
#include <DistoredImagesFeaturesProblem.h>

#include <CnnFeatureTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageAnalysis.CnnArchitectures.h>
#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Image::CCnnDistortionTransfromer;
using Image::CCnnDistortionTransfromerParams;
using LObj::CPtr;

namespace {

// Size and pixels together, so that the default comparison also tells a 64 x 48 image from a 48 x
// 64 one.
struct CPixels
{
	int Width = 0;
	int Height = 0;
	std::vector<uint8_t> Values;
	bool operator==(const CPixels&) const = default;
};

// The pixels of a gray image.
CPixels pixelsOf(const Image::IImage* image)
{
	EXPECT_EQ(image->GetFormat(), Image::IF_Gray);
	CPixels pixels{image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight(), {}};
	const auto* reader = dynamic_cast<const Image::IGrayImageReader*>(image->GetReader());
	for (int y = 0; y < pixels.Height; y++) {
		const uint8_t* line = reader->GetLine(y);
		// The line is copied before it is released; the pointer is not used after ReleaseLine.
		pixels.Values.insert(pixels.Values.end(), line, line + pixels.Width);
		reader->ReleaseLine(y);
	}
	return pixels;
}

// A dark frame around noise: content up to every edge.
CPtr<const Image::IImage> framedNoise(int width, int height, unsigned seed)
{
	std::mt19937 random(seed);
	std::vector<uint8_t> noise(static_cast<size_t>(width) * height);
	for (uint8_t& value : noise) {
		value = static_cast<uint8_t>(60 + random() % 150);
	}
	// The callback captures by value and so owns its copy of the noise.
	return TestImages::GrayImage(width, height, [=](int x, int y) -> uint8_t {
		const bool frame = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
		return frame ? 10 : noise[static_cast<size_t>(y) * width + x];
	});
}

CPtr<CCnnDistortionTransfromer> newTransformer()
{
	return LObj::CastOrFail<CCnnDistortionTransfromer>(
	    LObj::DoCreateObject(L"Image.Analysis.CnnDistortionImageTransformerClass"));
}

CPtr<CCnnDistortionTransfromerParams> newParams()
{
	return LObj::CastOrFail<CCnnDistortionTransfromerParams>(
	    LObj::DoCreateObject(L"Image.Analysis.CnnDistortionImageTransformerParamsClass"));
}

} // namespace

// Two new transformers must agree call by call, and a stored one must go on where it stopped.
// Colour and gray inputs alternate, and the output is gray for both.
TEST(CnnDistortionTransformerTests, SequencesRepeatFromTheSeedAndFromAStoredState)
{
	const CPtr<CCnnDistortionTransfromerParams> params = newParams();
	const CPtr<const Image::IImage> colour = TestImages::ColorImage(90, 120, [](int x, int y) {
		return x > 20 && x < 70 && y > 30 && y < 100 ? Image::CRGBColor(200, 40, 10)
		                                             : Image::CRGBColor(255, 255, 255);
	});
	const CPtr<const Image::IImage> gray = framedNoise(100, 70, 1);
	const CPtr<CCnnDistortionTransfromer> first = newTransformer();
	const CPtr<CCnnDistortionTransfromer> second = newTransformer();
	std::vector<CPixels> outputs;
	for (int i = 0; i < 6; i++) {
		const Image::IImage* image = i % 2 == 0 ? colour.Ptr() : gray.Ptr();
		const CPixels output = pixelsOf(first->TransformImage(image, params.Ptr(), nullptr).Ptr());
		EXPECT_EQ(pixelsOf(second->TransformImage(image, params.Ptr(), nullptr).Ptr()), output) << i;
		outputs.push_back(output);
	}
	// Outputs 0 and 2 come from the same colour image, so a difference shows that the generator
	// moves on between calls.
	EXPECT_NE(outputs[0], outputs[2]);

	// Stored after two outputs, a transformer goes on with the third.
	const CPtr<CCnnDistortionTransfromer> stored = newTransformer();
	// The same two images in the same order as in the loop above; what matters is the state after
	// these calls, not their results.
	stored->TransformImage(colour.Ptr(), params.Ptr(), nullptr);
	stored->TransformImage(gray.Ptr(), params.Ptr(), nullptr);
	const LObj::CArray<unsigned char> state =
	    CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) { archive.WriteObject(stored.Ptr()); });
	const std::string className = "Image.Analysis.CnnDistortionImageTransformerClass";
	// The class name has 49 characters, so the whole record is 4 + 49 + 4104 = 4157 bytes.
	EXPECT_EQ(state.Size(), static_cast<int>(4 + className.size() + 1026 * 4));
	CnnFeatureTest::ReadArchive(state, [&](LObj::CArchive& archive) {
		const CPtr<CCnnDistortionTransfromer> loaded = archive.ReadObjectOf<CCnnDistortionTransfromer>();
		// Starts at 2 so that the images and the expected outputs line up with the third call.
		for (int i = 2; i < 6; i++) {
			const Image::IImage* image = i % 2 == 0 ? colour.Ptr() : gray.Ptr();
			EXPECT_EQ(pixelsOf(loaded->TransformImage(image, params.Ptr(), nullptr).Ptr()), outputs[i]) << i;
		}
	});
	TestSupport::ExpectInternalError([&] { first->TransformImage(gray.Ptr(), nullptr, nullptr); },
	                                 "newParams != nullptr");
	// An image passed in place of the parameters has to be caught by the type check, not just by
	// the null check.
	TestSupport::ExpectInternalError([&] { first->TransformImage(gray.Ptr(), gray.Ptr(), nullptr); },
	                                 "typed != nullptr");
}

TEST(CnnDistortionTransformerTests, WithoutChangesOfCropAndBrightnessOnlyQuarterTurnsRemain)
{
	// Content up to every edge: the margin step keeps the whole image and places it at (0, 0).
	const CPtr<const Image::IImage> image = framedNoise(64, 48, 2);
	const CPixels upright = pixelsOf(image.Ptr());
	std::vector<CPixels> turns;
	for (const int angle : {0, 90, 180, 270}) {
		// Index k holds the turn by 90 * k degrees. The noise makes the four turns differ from one
		// another, so an output can match one of them at most.
		turns.push_back(pixelsOf(
		    Image::RotateImage(image.Ptr(), LObj::rational(angle), Image::CColorValue::White(), nullptr)
		        .Ptr()));
	}
	// With quantile 0 and crop rate 1 nothing but the angle is left to chance, and the angle grid
	// keeps its default of 4 steps, a quarter turn each.
	const CPtr<CCnnDistortionTransfromerParams> params = newParams();
	params->SetDistortionQuantile(0);
	params->SetMinCropRate(1);
	const CPtr<CCnnDistortionTransfromer> transformer = newTransformer();
	std::vector<int> seen(4, 0);
	// The sequence starts from a fixed seed, so the check that all four angles occur within 24
	// draws gives the same answer on each run.
	for (int i = 0; i < 24; i++) {
		const CPixels output =
		    pixelsOf(transformer->TransformImage(image.Ptr(), params.Ptr(), nullptr).Ptr());
		const auto turn = std::find(turns.begin(), turns.end(), output);
		// Has to be fatal: for an unknown picture the index below would be 4, one past the end of
		// seen.
		ASSERT_NE(turn, turns.end()) << i;
		seen[turn - turns.begin()]++;
	}
	for (int turn = 0; turn < 4; turn++) {
		EXPECT_GT(seen[turn], 0) << turn * 90;
	}
	EXPECT_EQ(turns[0], upright);
}

TEST(CnnDistortionTransformerTests, WhiteMarginsAreCutToTheContent)
{
	const CPtr<CCnnDistortionTransfromer> transformer = newTransformer();
	const CPtr<const Image::IImage> white =
	    TestImages::GrayImage(200, 100, [](int, int) -> uint8_t { return 255; });
	// With no content to cut to, the very same image object comes back, not a copy.
	EXPECT_EQ(transformer->RemoveWhiteMargins(white.Ptr()).Ptr(), white.Ptr());

	// The bounds are found at a scale of 64 / 100: inner edges within a few source pixels, edges on the
	// image's border exactly (the last column and row stay).
	const struct
	{
		LObj::CRect Content;
		// One cell at the reduced scale covers about 100 / 64 = 1.6 source pixels. A side with one
		// inner edge is allowed an error of 3, a side with two inner edges 4, and a side between
		// two image borders none.
		int WidthSlack;
		int HeightSlack;
	} cases[] = {
	    {{0, 0, 200, 100}, 0, 0},
	    {{0, 40, 200, 100}, 0, 3},
	    {{120, 0, 200, 100}, 3, 0},
	    {{60, 20, 140, 80}, 4, 4},
	};
	for (const auto& test : cases) {
		const LObj::CRect& content = test.Content;
		const CPtr<const Image::IImage> image = TestImages::GrayImage(200, 100, [&](int x, int y) -> uint8_t {
			// Right and bottom are exclusive, so the expected size is the plain difference of the
			// bounds.
			return x >= content.left && x < content.right && y >= content.top && y < content.bottom ? 0 : 255;
		});
		const CPtr<const Image::IImage> kept = transformer->RemoveWhiteMargins(image.Ptr());
		EXPECT_NEAR(kept->GetImageInfo()->GetWidth(), content.right - content.left, test.WidthSlack)
		    << content.left << " " << content.top;
		EXPECT_NEAR(kept->GetImageInfo()->GetHeight(), content.bottom - content.top, test.HeightSlack)
		    << content.left << " " << content.top;
	}
}

TEST(CnnDistortionTransformerTests, ParametersAndTheirArchive)
{
	const CPtr<CCnnDistortionTransfromerParams> params = newParams();
	EXPECT_EQ(params->GetDistortionQuantile(), 0.2);
	EXPECT_EQ(params->GetMinCropRate(), 0.8);
	EXPECT_EQ(params->GetAngleGridSize(), 4);
	// Values just outside 0 to 1, and a NaN, which fails any ordered comparison and so slips
	// through a check written the wrong way round. The bounds 0 and 1 themselves are valid.
	for (const double bad : {-0.01, 1.01, std::nan("")}) {
		TestSupport::ExpectInternalError([&] { params->SetDistortionQuantile(bad); }, "quantile");
		TestSupport::ExpectInternalError([&] { params->SetMinCropRate(bad); }, "rate");
	}
	TestSupport::ExpectInternalError([&] { params->SetAngleGridSize(0); }, "size >= 1");
	params->SetDistortionQuantile(0.5);
	params->SetMinCropRate(0);
	params->SetAngleGridSize(8);
	const LObj::CArray<unsigned char> bytes =
	    CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) { params->Serialize(archive); });
	// One version byte, two doubles and a 32-bit integer: 21 bytes.
	EXPECT_EQ(bytes.Size(), 1 + 8 + 8 + 4);
	CnnFeatureTest::ReadArchive(bytes, [](LObj::CArchive& archive) {
		CCnnDistortionTransfromerParams loaded;
		loaded.Serialize(archive);
		EXPECT_EQ(loaded.GetDistortionQuantile(), 0.5);
		EXPECT_EQ(loaded.GetMinCropRate(), 0);
		EXPECT_EQ(loaded.GetAngleGridSize(), 8);
	});
	LObj::CArray<unsigned char> newer = bytes;
	// The version is the first byte; 1 stands for a format newer than the reader knows.
	newer[0] = 1;
	CnnFeatureTest::ReadArchive(newer, [](LObj::CArchive& archive) {
		CCnnDistortionTransfromerParams loaded;
		try {
			loaded.Serialize(archive);
			ADD_FAILURE() << "version 1 loaded";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION));
		}
	});
}

namespace {

// Holds what a widened problem is made from: an extractor, the images and a source problem with
// one vector per image. The folder is declared first, so it exists before the constructor writes
// into it and is destroyed last.
class DistoredImagesFeaturesProblemTests : public testing::Test
{
protected:
	// The networks are written before the extractor is initialised, so that it finds the small
	// test networks for its architecture.
	DistoredImagesFeaturesProblemTests()
	{
		CnnFeatureTest::WriteCornerNetworks(folder);
		extractor->Initialize(Image::ResNet18);
	}

	// One image per class entry, each of its own noise; image i weighs 1 + i / 2.
	void addImages(const std::vector<int>& classes, int classCount)
	{
		problem = new KelpML::CMemoryProblem(4, classCount);
		for (size_t i = 0; i < classes.size(); i++) {
			images.Add(framedNoise(256, 256, static_cast<unsigned>(i)));
			problem->Add(KelpML::CFloatVector(4, 1.f), 1 + i / 2.0, classes[i]);
		}
	}
	// Runs the network and so raises the count of filled images. Take any count that is to be
	// compared before or after such calls, not across them.
	std::vector<float> featuresOf(const Image::IImage* image) const
	{
		const KelpML::CFloatVector features = extractor->ExtractDenseFeatures(image);
		return std::vector<float>(features.GetPtr(), features.GetPtr() + features.Size());
	}
	// Asks for the matrix, and so computes it if that has not happened yet.
	static std::vector<float> rowOf(const Image::CDistoredImagesFeaturesProblem& widened, int index)
	{
		std::vector<float> values;
		const KelpML::CFloatVectorDesc row = widened.GetMatrix().GetRow(index);
		for (int i = 0; i < 4; i++) {
			values.push_back(row.GetValue(i));
		}
		return values;
	}

	const TestSupport::CPatternsFolder folder{"DistoredImagesFeaturesProblemTests"};
	const CPtr<Image::CCnnFeaturesExtractor> extractor = new Image::CCnnFeaturesExtractor;
	LObj::CArray<CPtr<const Image::IImage>> images;
	CPtr<KelpML::CMemoryProblem> problem;
};

} // namespace

TEST_F(DistoredImagesFeaturesProblemTests, SmallClassesGetDistortedCopies)
{
	// Class 0 has 3 members, class 1 twelve; the members of class 0 are not the first images.
	addImages({1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}, 2);
	const int filledBefore = CnnFeatureTest::FilledImageCount();
	// Classes are to have at least 10 vectors: class 0 grows from 3 to 10 and class 1 keeps its
	// 12, which makes 22.
	const Image::CDistoredImagesFeaturesProblem widened(extractor.Ptr(), images, problem.Ptr(), 10, false);
	ASSERT_EQ(widened.GetVectorCount(), 22);
	EXPECT_EQ(widened.GetClassCount(), 2);
	EXPECT_EQ(widened.GetFeatureCount(), 4);
	const int classZero[] = {1, 4, 9};
	for (int position = 0; position < 22; position++) {
		EXPECT_EQ(widened.GetClass(position), position < 10 ? 0 : 1) << position;
	}
	// The class's own members first, in source order; then the copies, of them only.
	for (int k = 0; k < 3; k++) {
		EXPECT_EQ(widened.GetVectorWeight(k), 1 + classZero[k] / 2.0);
	}
	for (int k = 3; k < 10; k++) {
		const double weight = widened.GetVectorWeight(k);
		// The weights of images 1, 4 and 9: a copy takes over the weight of the image it was made
		// from.
		EXPECT_TRUE(weight == 1.5 || weight == 3 || weight == 5.5) << weight;
	}
	EXPECT_EQ(widened.GetVectorWeight(10), 1);
	EXPECT_EQ(widened.GetVectorWeight(21), 1 + 14 / 2.0);
	EXPECT_EQ(CnnFeatureTest::FilledImageCount(), filledBefore) << "no network before the matrix";

	EXPECT_EQ(widened.GetMatrix().Height, 22);
	// One network input per vector, the seven copies included. This is checked before featuresOf
	// is called, as that would add to the count.
	EXPECT_EQ(CnnFeatureTest::FilledImageCount(), filledBefore + 22);
	EXPECT_EQ(rowOf(widened, 1), featuresOf(images[4].Ptr()));
	EXPECT_EQ(rowOf(widened, 10), featuresOf(images[0].Ptr()));
	EXPECT_EQ(rowOf(widened, 21), featuresOf(images[14].Ptr()));
	const KelpML::CSparseFloatVector vector = widened.GetVector(2);
	EXPECT_EQ(vector.GetValue(3), featuresOf(images[9].Ptr())[3]);
	// A copy is distorted: its content no longer fills the network's input as the source did.
	int unchangedCopies = 0;
	for (int k = 3; k < 10; k++) {
		for (const int member : classZero) {
			// Counts matching pairs among seven copies and three sources, so a single copy can add
			// up to 3.
			unchangedCopies += rowOf(widened, k) == featuresOf(images[member].Ptr()) ? 1 : 0;
		}
	}
	EXPECT_LT(unchangedCopies, 7);
	// Taken anew because the comparisons above ran the extractor too; the second GetMatrix must
	// not add to it.
	const int filledAfter = CnnFeatureTest::FilledImageCount();
	widened.GetMatrix();
	EXPECT_EQ(CnnFeatureTest::FilledImageCount(), filledAfter) << "the matrix is kept";
	TestSupport::ExpectInternalError([&] { widened.GetClass(22); }, "position < vectorMap.Size()");
	TestSupport::ExpectInternalError([&] { widened.GetVectorWeight(-1); }, "index >= 0");
}

TEST_F(DistoredImagesFeaturesProblemTests, RotationsFollowEachVector)
{
	addImages({0, 1, 1, 0}, 2);
	// A minimum of 0 asks for no copies, and the rotations turn each of the 4 vectors into 4 rows,
	// 16 in all.
	const Image::CDistoredImagesFeaturesProblem widened(extractor.Ptr(), images, problem.Ptr(), 0, true);
	ASSERT_EQ(widened.GetVectorCount(), 16);
	for (int j = 0; j < 4; j++) {
		// Class 0 first: images 0 and 3, then class 1: images 1 and 2.
		const int image = std::vector<int>{0, 3, 1, 2}[j];
		LObj::CArray<KelpML::CSparseFloatVector> turns;
		Image::CCnnRotatedImagesFeatures().GetRotatedImagesFeatures(images[image].Ptr(), extractor.Ptr(),
		                                                            turns);
		// Row 4 * j is the image as it is, and rows 4 * j + 1 to 4 * j + 3 are its turns. For j =
		// 1 and r = 2, row 6 belongs to image 3, has weight 1 + 3 / 2.0 = 2.5 and equals turns[1].
		EXPECT_EQ(rowOf(widened, 4 * j), featuresOf(images[image].Ptr())) << j;
		for (int r = 0; r < 4; r++) {
			EXPECT_EQ(widened.GetClass(4 * j + r), j < 2 ? 0 : 1);
			EXPECT_EQ(widened.GetVectorWeight(4 * j + r), 1 + image / 2.0);
			if (r > 0) {
				for (int i = 0; i < 4; i++) {
					EXPECT_EQ(rowOf(widened, 4 * j + r)[i], turns[r - 1].GetValue(i)) << j << r;
				}
			}
		}
	}
}

TEST_F(DistoredImagesFeaturesProblemTests, RefusedSets)
{
	// Class 1 has no members, so there is nothing to make its copies from.
	addImages({0, 0, 2}, 3);
	TestSupport::ExpectInternalError(
	    [&] { Image::CDistoredImagesFeaturesProblem(extractor.Ptr(), images, problem.Ptr(), 5, false); },
	    "memberCount > 0");
	// Two images now stand against three vectors. Class 1 is still empty, so the expected message
	// also shows that the sizes are compared before the members are counted.
	images.DeleteLast();
	TestSupport::ExpectInternalError(
	    [&] { Image::CDistoredImagesFeaturesProblem(extractor.Ptr(), images, problem.Ptr(), 5, false); },
	    "images.Size() == sourceProblem->GetVectorCount()");
}

/*
 * Tests how the thumbnail trainer and its params turn labelled pages into a classifier pattern.
 * Two page kinds, a report and a table, are each drawn once and shared; tests add them under class
 * ids, call Train and compare the thumbnails left in each class with ones made directly from the
 * pages. A trainer must be initialised once and given at least one image before Train. The params
 * are also tested alone, for their limits and their archive format, and the graph step that forms
 * clusters is run directly on small graphs.
 */
#include "ThumbnailImageClassifierTrainer.h"
#include "ThumbnailTestImages.h"

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace Image {

// Reaches the trainer's graph step.
class CThumbnailTrainerTestAccess
{
public:
	// Works on a default-constructed trainer, so this step needs neither Initialize nor images.
	// The result is returned by value and does not depend on the temporary trainer.
	static LObj::CArray<CThumbnailImageClassifierTrainer::CDenselyConnectedComponentOfGraph>
	DenseComponents(const CUndirectedGraph& graph, const LObj::CArray<int>& component)
	{
		LObj::CArray<CThumbnailImageClassifierTrainer::CDenselyConnectedComponentOfGraph> dense;
		CThumbnailImageClassifierTrainer().findDenselyConnectedComponents(graph, component, dense);
		return dense;
	}
};

} // namespace Image

namespace {

using namespace ThumbnailTests;
using Image::CThumbnailImageClassifierPattern;
using Image::CThumbnailImageClassifierTrainingParams;
using Image::IThumbnailImageClassifierTrainer;
using Image::IThumbnailImageClassifierTrainingParams;
using TestSupport::ExpectInternalError;

// The default of -1 sets no limit on the thumbnails per class and equals what new params hold.
LObj::CPtr<IThumbnailImageClassifierTrainingParams> trainingParams(int maximum = -1)
{
	const auto params = LObj::CastOrFail<IThumbnailImageClassifierTrainingParams>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifierTrainingParams"));
	params->SetMaxNumberOfThumbnailsPerClass(maximum);
	return params;
}

// The trainer comes back already initialised, so calling Initialize on it again is an error. Tests
// that need other params or an uninitialised trainer create their own.
LObj::CPtr<IThumbnailImageClassifierTrainer> trainer(int maximum = -1)
{
	const auto created = LObj::CastOrFail<IThumbnailImageClassifierTrainer>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifierTrainer"));
	created->Initialize(trainingParams(maximum).Ptr());
	return created;
}

// A second kind of page: a ruled table under a heading bar.
cv::Mat tablePage(int width, int height)
{
	// For 600 × 800 the bar is 480 × 57 at (60, 66), with 17 rules from y = 200 to 712 and 5
	// columns from x = 60 to 540. The steps are integer divisions, so the height must be at least
	// 25 and the width at least 5; otherwise a step is 0 and its loop does not end.
	cv::Mat page(height, width, CV_8U, cv::Scalar(0));
	cv::rectangle(page, cv::Rect(width / 10, height / 12, width * 8 / 10, height / 14), cv::Scalar(255),
	              cv::FILLED);
	for (int y = height / 4; y < height * 9 / 10; y += height / 25) {
		cv::line(page, {width / 10, y}, {width * 9 / 10, y}, cv::Scalar(255), 3);
	}
	for (int x = width / 10; x <= width * 9 / 10; x += width / 5) {
		cv::line(page, {x, height / 4}, {x, height * 9 / 10}, cv::Scalar(255), 3);
	}
	return page;
}

// The page is drawn on the first call and then shared, so adding it dozens of times costs no
// redrawing and gives the trainer exactly equal pages.
const LObj::CPtr<Image::IImage>& reportPage()
{
	static const LObj::CPtr<Image::IImage> page = PageImage(RenderedPage(600, 800));
	return page;
}

const LObj::CPtr<Image::IImage>& tableImage()
{
	static const LObj::CPtr<Image::IImage> page = PageImage(tablePage(600, 800));
	return page;
}

// The pattern of the trainer's own family.
LObj::CPtr<const CThumbnailImageClassifierPattern>
ownPattern(const LObj::CPtr<Image::IThumbnailImageClassifierPattern>& pattern)
{
	// A pattern of another family makes the cast null and stops the test at the check. Returning
	// the pointer as a CPtr keeps the pattern alive after the caller's temporary from Train is
	// gone.
	const auto* own = dynamic_cast<const CThumbnailImageClassifierPattern*>(pattern.Ptr());
	LOBJ_CHECK(own != nullptr);
	return own;
}

// The class's thumbnails, found by its id.
const LObj::CArray<LObj::CPtr<const Image::CThumbnailImage>>&
thumbnailsOf(const CThumbnailImageClassifierPattern& pattern, int classId)
{
	// The returned reference points into the pattern, so the caller has to keep the pattern alive
	// while using it.
	for (int i = 0; i < pattern.ResultsByClass().Size(); i++) {
		if (pattern.ResultsByClass()[i]->GetClassId() == classId) {
			return pattern.ResultsByClass()[i]->Thumbnails();
		}
	}
	// An absent class is an error here, because there is no array to refer to.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

bool samePixels(const Image::CThumbnailImage& a, const Image::CThumbnailImage& b)
{
	const cv::Mat first = PixelsOf(a.GetImage());
	const cv::Mat second = PixelsOf(b.GetImage());
	// Sizes are compared first because OpenCV cannot compare matrices of different sizes element
	// by element; the && skips that step when they differ.
	return first.size() == second.size() && cv::countNonZero(first != second) == 0;
}

// The thumbnail the trainer's processor makes of a page.
LObj::CPtr<const Image::CThumbnailImage> thumbnailOf(const Image::IImage* page)
{
	// Uses default create params, so the result is comparable just with trainers that were given
	// defaults, as trainer() does.
	return Image::CThumbnailImageProcessor(Image::CThumbnailsCreateParams()).CreateImageThumbnail(page);
}

} // namespace

TEST(ThumbnailTrainingParamsTests, SettersRefuseInvalidValues)
{
	CThumbnailImageClassifierTrainingParams params;
	EXPECT_EQ(params.GetThumbnailsCreateParams(), Image::CThumbnailsCreateParams());
	EXPECT_EQ(params.GetMaxNumberOfThumbnailsPerClass(), -1);
	// Each entry breaks one limit and keeps the other values valid: a width of 9, a height of 9, a
	// resolution of 2.
	for (const auto& invalid :
	     {Image::CThumbnailsCreateParams{0, {9, 90}, 8}, Image::CThumbnailsCreateParams{0, {90, 9}, 8},
	      Image::CThumbnailsCreateParams{0, {90, 90}, 2}}) {
		ExpectInternalError([&] { params.SetThumbnailsCreateParams(invalid); }, "isValidSize");
	}
	// These sizes and this resolution lie one above the refused ones, so the call shows that 10
	// and 3 are still accepted.
	params.SetThumbnailsCreateParams({1, {10, 10}, 3});
	// 0 and -2 lie on either side of -1, which is the one value below 1 that is allowed.
	for (const int invalid : {0, -2}) {
		ExpectInternalError([&] { params.SetMaxNumberOfThumbnailsPerClass(invalid); }, "isValidMaximum");
	}
	params.SetMaxNumberOfThumbnailsPerClass(1);
	EXPECT_EQ(params.GetMaxNumberOfThumbnailsPerClass(), 1);
}

TEST(ThumbnailTrainingParamsTests, ArchiveRoundTripsAndRefusesWhatNoTrainerTakes)
{
	// The stored values differ from the defaults, so a field lost on the way would show after
	// loading.
	CThumbnailImageClassifierTrainingParams stored;
	stored.SetThumbnailsCreateParams({1, {60, 40}, 12});
	stored.SetMaxNumberOfThumbnailsPerClass(3);
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(stored, L"params.arc");
	CThumbnailImageClassifierTrainingParams loaded;
	TestSupport::LoadFromBytes(loaded, bytes, L"params.arc");
	EXPECT_EQ(loaded.GetThumbnailsCreateParams(), stored.GetThumbnailsCreateParams());
	EXPECT_EQ(loaded.GetMaxNumberOfThumbnailsPerClass(), 3);

	// Archives written by hand: version, mode, width, height, resolution [, maximum].
	const auto archiveOf = [](int version, int mode, int width, int height, int resolution,
	                          const int* maximum) {
		// A null maximum leaves the last field out, as in version 0 archives. The other callers
		// pass a pointer to the value to be written.
		LObj::CMemoryFile file(L"params.arc");
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteSmallValue(version);
		archive.WriteSmallValue(mode);
		// The explicit int32_t fixes each field at four bytes, whatever the size of int.
		archive << int32_t{width} << int32_t{height} << int32_t{resolution};
		if (maximum != nullptr) {
			archive << int32_t{*maximum};
		}
		// Closed before the buffer is read, so that the bytes come from a finished archive.
		archive.Close();
		return std::vector<unsigned char>(file.GetBuffer().begin(), file.GetBuffer().end());
	};
	// The params hold a maximum of 3 from the load above. Version 0 has no such field, so reading
	// -1 afterwards shows that loading resets it and does not leave the old value.
	TestSupport::LoadFromBytes(loaded, archiveOf(0, 0, 30, 20, 5, nullptr), L"params.arc");
	EXPECT_EQ(loaded.GetThumbnailsCreateParams(), (Image::CThumbnailsCreateParams{0, {30, 20}, 5}));
	EXPECT_EQ(loaded.GetMaxNumberOfThumbnailsPerClass(), -1);

	const int zero = 0;
	// A valid maximum, so that the archives using it are refused for their other field.
	const int two = 2;
	// Each archive has a single wrong value, in turn the version, mode, width, resolution and
	// maximum. Just the version has an error id of its own.
	const struct
	{
		std::vector<unsigned char> Bytes;
		const char* Error;
	} refused[] = {
	    {archiveOf(2, 0, 30, 20, 5, &two), "ERR_BAD_ARCHIVE_VERSION"},
	    {archiveOf(1, 2, 30, 20, 5, &two), "ERR_BAD_ARCHIVE"},
	    {archiveOf(1, 0, 9, 20, 5, &two), "ERR_BAD_ARCHIVE"},
	    {archiveOf(1, 0, 30, 20, 2, &two), "ERR_BAD_ARCHIVE"},
	    {archiveOf(1, 0, 30, 20, 5, &zero), "ERR_BAD_ARCHIVE"},
	};
	for (const auto& archive : refused) {
		try {
			TestSupport::LoadFromBytes(loaded, archive.Bytes, L"params.arc");
			// Reached when the load did not throw; it records the failure and lets the remaining
			// archives be tried.
			ADD_FAILURE() << "loaded " << archive.Error;
		} catch (const LObj::CCheckError& error) {
			EXPECT_EQ(error.MessageId(), archive.Error);
			EXPECT_EQ(error.Param(0), L"params.arc");
		}
		// What was loaded before stays.
		EXPECT_EQ(loaded.GetThumbnailsCreateParams(), (Image::CThumbnailsCreateParams{0, {30, 20}, 5}));
		// Values must be taken over after the checks, not while reading: otherwise the archive
		// with width 9 would leave 9 in place of 30.
		EXPECT_EQ(loaded.GetMaxNumberOfThumbnailsPerClass(), -1);
	}
}

TEST(ThumbnailTrainerTests, ContractViolationsAreInternalErrors)
{
	// Gives a new uninitialised trainer per call, so one refused call cannot influence the next.
	const auto fresh = [] {
		return LObj::CastOrFail<IThumbnailImageClassifierTrainer>(
		    LObj::DoCreateObject(L"Image.ThumbnailImageClassifierTrainer"));
	};
	// The second argument is text expected in the error, which ties each failure to its own
	// condition and not to an earlier one.
	ExpectInternalError([&] { fresh()->Train(nullptr); }, "initialized");
	ExpectInternalError([&] { fresh()->AddImage(reportPage().Ptr(), 0); }, "initialized");
	ExpectInternalError([&] { fresh()->Initialize(nullptr); }, "newParams != nullptr");
	const LObj::CPtr<IThumbnailImageClassifierTrainer> initialised = trainer();
	ExpectInternalError([&] { initialised->Initialize(trainingParams().Ptr()); }, "!initialized");
	// Being initialised is not enough: Train also needs at least one added image.
	ExpectInternalError([&] { initialised->Train(nullptr); }, "trainingThumbnails.IsEmpty()");
	ExpectInternalError([&] { initialised->AddImage(nullptr, 0); }, "image != nullptr");
	ExpectInternalError(
	    [&] {
		    initialised->AddImage(TestImages::GrayImage(100, 100, [](int, int) { return 128; }).Ptr(), 0);
	    },
	    "IF_BlackAndWhite");
	ExpectInternalError([&] { initialised->AddImage(reportPage().Ptr(), -1); }, "classId != -1");
}

TEST(ThumbnailTrainerTests, OnePageIsItsClassAndTwoEqualPagesMergeIntoEither)
{
	const LObj::CPtr<IThumbnailImageClassifierTrainer> training = trainer();
	training->AddImage(reportPage().Ptr(), 4);
	training->AddImage(tableImage().Ptr(), 9);
	// The same page again under the same class. Both thumbnails have equal pixels, so the check
	// below holds whichever of the two is kept.
	training->AddImage(tableImage().Ptr(), 9);
	const LObj::CPtr<const CThumbnailImageClassifierPattern> pattern = ownPattern(training->Train(nullptr));
	ASSERT_EQ(pattern->ResultsByClass().Size(), 2);
	const auto& report = thumbnailsOf(*pattern, 4);
	ASSERT_EQ(report.Size(), 1);
	EXPECT_TRUE(samePixels(*report[0], *thumbnailOf(reportPage().Ptr())));
	const auto& table = thumbnailsOf(*pattern, 9);
	ASSERT_EQ(table.Size(), 1);
	EXPECT_TRUE(samePixels(*table[0], *thumbnailOf(tableImage().Ptr())));

	// Training again gives an equal pattern.
	const std::vector<unsigned char> first =
	    TestSupport::StoreToBytes(const_cast<CThumbnailImageClassifierPattern&>(*pattern), L"first.pat");
	// Train must leave the added thumbnails in place, or this second call would have nothing to
	// work on.
	const LObj::CPtr<Image::IThumbnailImageClassifierPattern> again = training->Train(nullptr);
	EXPECT_EQ(TestSupport::StoreToBytes(*again, L"first.pat"), first);
}

TEST(ThumbnailTrainerTests, BatchesOfAboutFiftyAndTheLargestClustersFirst)
{
	// 74 equal pages are one batch and one cluster.
	{
		const LObj::CPtr<IThumbnailImageClassifierTrainer> training = trainer();
		// 74 and 75 pages lie on either side of one and a half batches of 50, which is where the
		// number of batches goes from one to two.
		for (int i = 0; i < 74; i++) {
			training->AddImage(reportPage().Ptr(), 1);
		}
		EXPECT_EQ(thumbnailsOf(*ownPattern(training->Train(nullptr)), 1).Size(), 1);
	}
	// 75 are two batches, [0, 37) and [37, 75): 37 report pages then 38 table pages give one cluster
	// each, the table's (38) first.
	const LObj::CPtr<IThumbnailImageClassifierTrainer> training = trainer();
	const LObj::CPtr<IThumbnailImageClassifierTrainer> largestOnly = trainer(1);
	for (int i = 0; i < 75; i++) {
		// The change of page falls exactly on the batch border at 37, so neither batch mixes the
		// two kinds.
		const Image::IImage* page = i < 37 ? reportPage().Ptr() : tableImage().Ptr();
		training->AddImage(page, 1);
		largestOnly->AddImage(page, 1);
	}
	// Held in a named variable because the array taken from it below is a reference into the
	// pattern.
	const auto trained = ownPattern(training->Train(nullptr));
	const auto& both = thumbnailsOf(*trained, 1);
	ASSERT_EQ(both.Size(), 2);
	// The report pages were added first, so finding the table in front shows that the order
	// follows cluster size and not order of adding.
	EXPECT_TRUE(samePixels(*both[0], *thumbnailOf(tableImage().Ptr())));
	EXPECT_TRUE(samePixels(*both[1], *thumbnailOf(reportPage().Ptr())));
	const auto trainedLargest = ownPattern(largestOnly->Train(nullptr));
	const auto& largest = thumbnailsOf(*trainedLargest, 1);
	// With a maximum of 1 the smaller cluster of 37 is dropped, and the larger one of 38 stays.
	ASSERT_EQ(largest.Size(), 1);
	EXPECT_TRUE(samePixels(*largest[0], *thumbnailOf(tableImage().Ptr())));
}

TEST(ThumbnailTrainerTests, ProgressByClassAndAFailedPageLeavesNoEmptyClass)
{
	struct CProgress : public Image::IThumbnailClassifierCallback
	{
		mutable std::vector<int> Reported;
		void OnProgress(int percent) const override { Reported.push_back(percent); }
	};
	// Mode 1 scales pages by their resolution: one with unequal resolutions has no thumbnail.
	const auto params = trainingParams();
	params->SetThumbnailsCreateParams({1, {90, 90}, 8});
	const auto training = LObj::CastOrFail<IThumbnailImageClassifierTrainer>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifierTrainer"));
	training->Initialize(params.Ptr());
	// Three pages in one class and one in the other make the shares unequal, which shows that
	// progress is weighted by pages and not by classes.
	training->AddImage(reportPage().Ptr(), 1);
	training->AddImage(reportPage().Ptr(), 1);
	training->AddImage(reportPage().Ptr(), 1);
	training->AddImage(tableImage().Ptr(), 2);
	const auto services =
	    LObj::CastOrFail<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	// Horizontal and vertical resolution are 300 and 200, which mode 1 cannot bring to one scale.
	const LObj::CPtr<Image::IImage> unequal = services->CreateBWImage(
	    services->CreateImageInfo(Image::IF_BlackAndWhite, 100, 100, 300, 200).Ptr(), false);
	EXPECT_THROW(training->AddImage(unequal.Ptr(), 3), LObj::CInternalError);
	CProgress progress;
	const LObj::CPtr<const CThumbnailImageClassifierPattern> pattern = ownPattern(training->Train(&progress));
	// Class 3 was named only in the failed call and must not appear as a class without thumbnails.
	EXPECT_EQ(pattern->ResultsByClass().Size(), 2);
	ASSERT_EQ(progress.Reported.size(), 2u);
	EXPECT_EQ(progress.Reported.back(), 100);
	// Either class may be trained first, so the first report is 1 of 4 pages or 3 of 4. If the
	// refused page were counted, the values would be 20 or 60.
	EXPECT_TRUE(progress.Reported[0] == 25 || progress.Reported[0] == 75);
}

TEST(ThumbnailTrainerTests, GroupsOfCliquesJoinTheGroupTheyLieNextTo)
{
	// Builds an undirected graph from the edges and passes all n vertices as one component, so the
	// edges given should connect them.
	const auto dense = [](int n, const std::vector<std::pair<int, int>>& edges) {
		Image::CUndirectedGraph graph(n);
		for (const auto& [a, b] : edges) {
			graph.AddEdge(a, b);
		}
		LObj::CArray<int> all;
		for (int v = 0; v < n; v++) {
			all.Add(v);
		}
		return Image::CThumbnailTrainerTestAccess::DenseComponents(graph, all);
	};
	const auto members =
	    [](const Image::CThumbnailImageClassifierTrainer::CDenselyConnectedComponentOfGraph& c) {
		    std::vector<int> vertices;
		    // Walks the set in ascending order until FindNext returns a negative value, so the
		    // lists can be compared without sorting.
		    for (int v = c.Vertices.FindNext(0); v >= 0; v = c.Vertices.FindNext(v + 1)) {
			    vertices.push_back(v);
		    }
		    return vertices;
	    };
	// The chain 0–1, 1–2: one group of two, the third vertex attached to it.
	const auto chain = dense(3, {{0, 1}, {1, 2}});
	ASSERT_EQ(chain.Size(), 1);
	EXPECT_EQ(members(chain[0]), (std::vector<int>{0, 1, 2}));
	// The starting group may be {0, 1} or {1, 2}. The centre is the lowest vertex of that group,
	// hence 0 or 1 but not 2.
	EXPECT_TRUE(chain[0].Centre == 0 || chain[0].Centre == 1);
	// A triangle with a pendant 2–3: the single vertex joins the triangle's group.
	const auto pendant = dense(4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}});
	ASSERT_EQ(pendant.Size(), 1);
	EXPECT_EQ(members(pendant[0]), (std::vector<int>{0, 1, 2, 3}));
	// Vertex 2 has the most edges, three, yet the centre is the lowest vertex of the triangle.
	EXPECT_EQ(pendant[0].Centre, 0);
	// Two triangles joined by the edge 2–3: a group joins another only where every member of it has
	// a neighbour there, so they stay two components, each centred on its lowest vertex.
	const auto triangles = dense(6, {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {2, 3}});
	// Just 2 and 3 have a neighbour in the other triangle; 0, 1, 4 and 5 have none, so neither
	// group can join the other.
	ASSERT_EQ(triangles.Size(), 2);
	std::vector<std::pair<std::vector<int>, int>> found;
	for (const auto& component : triangles) {
		found.emplace_back(members(component), component.Centre);
	}
	// Sorted because the order of the two components is not fixed.
	std::sort(found.begin(), found.end());
	EXPECT_EQ(found, (std::vector<std::pair<std::vector<int>, int>>{{{0, 1, 2}, 0}, {{3, 4, 5}, 3}}));
	// A star 0–1, 0–2, 0–3: three groups of two cannot be cliques together; {0, 1} (say) takes in the
	// single vertices, since each has its neighbour 0 there, and a group that took one in joins none:
	// one component of all four.
	const auto star = dense(4, {{0, 1}, {0, 2}, {0, 3}});
	ASSERT_EQ(star.Size(), 1);
	EXPECT_EQ(members(star[0]), (std::vector<int>{0, 1, 2, 3}));
	// A path 0–1–2–3–4–5 of cliques of two: whatever the order of equal cliques, every vertex lies in
	// exactly one dense component, which holds its centre.
	const auto path = dense(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
	std::vector<int> seen;
	for (const auto& component : path) {
		const std::vector<int> vertices = members(component);
		// Vertices are gathered without removing repeats, so one lying in two components would
		// appear twice below and one left out would be missing.
		seen.insert(seen.end(), vertices.begin(), vertices.end());
		EXPECT_TRUE(component.Vertices.Has(component.Centre));
	}
	std::sort(seen.begin(), seen.end());
	EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

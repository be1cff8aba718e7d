/*
 * Loads a layout pattern from a model package, checks that the names file beside it lists the
 * layouts in the order of their numeric ids, and then classifies one rendered page of each layout.
 * A page passes when its own layout is the first result, so the ids in the pattern, the names file
 * and the layout enumeration have to agree.
 */
#include "ThumbnailImageClassifier.h"
#include "ThumbnailImageClassifierPattern.h"

#include <LayoutPages.h>
#include <TestImages.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// The model package's layout pattern classifies a page of every layout that training never saw.
TEST(ShippedThumbnailPatternTests, HeldOutPageOfEveryLayoutComesFirst)
{
	const std::string folder = MODEL_PACKAGE;
	const auto pattern = LObj::CastOrFail<Image::IThumbnailImageClassifierPattern>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifierPattern"));
	{
		// Both objects live in this block, so the archive is destroyed before the file it reads
		// from.
		LObj::CFile file(LObj::UnicodeFromUtf8(folder + "/thumbnail-layouts.pat"), LObj::OF_ReadExisting);
		LObj::CArchive archive(&file, LObj::CArchive::load);
		pattern->Serialize(archive);
	}
	std::ifstream names(folder + "/thumbnail-layouts.names");
	for (int layout = 0; layout < LayoutPages::LayoutCount; layout++) {
		int id = -1;
		std::string name;
		// A missing or short names file stops the test here, before stale values are compared.
		ASSERT_TRUE(names >> id >> name);
		EXPECT_EQ(id, layout);
		EXPECT_EQ(name, LayoutPages::LayoutName(static_cast<LayoutPages::TLayout>(layout)));
	}

	const auto classifier = LObj::CastOrFail<Image::IThumbnailImageClassifier>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifier"));
	classifier->Initialize(pattern.Ptr());
	const Image::CThumbnailImageClassificationParams params;
	const LayoutPages::CPageRenderer renderer;
	for (int layout = 0; layout < LayoutPages::LayoutCount; layout++) {
		// Seeds far beyond the training program's and its held-out pages'.
		const cv::Mat page = renderer.Render(static_cast<LayoutPages::TLayout>(layout), 900001);
		LObj::CArray<Image::IThumbnailImageClassifier::CResult> results;
		classifier->Classify(TestImages::FromMask(page, 100).Ptr(), &params, results, nullptr);
		ASSERT_FALSE(results.IsEmpty()) << layout;
		EXPECT_EQ(results[0].ClassId, layout);
	}
}

/*
 * Tests the image services from creation by registered name through drawing to archive reading and
 * writing. Pixel results are turned into OpenCV matrices and compared there, mostly by a maximum
 * difference of zero. Row-on-demand images are driven by two small fetchers whose pixel values and
 * call counts show which fetch filled a row. The archive tests write through one archive and read
 * through a second over the same memory file, so the reads must follow the order of the writes;
 * hand-built and mutated records then check which errors a bad input may raise.
 */
#include "CvBridge.h"

#include <Image/ImageServices.h>
#include <Image/ImageTransformer.h>
#include <Image/Region.h>
#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <MutationFuzzer.h>
#include <RegisteredObjects.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>

namespace {

using namespace Image;
using namespace Image::EngineServices;

using TestSupport::CreateRegistered;

TEST(ImageServices, ServiceObjectsAreCreatedByName)
{
	EXPECT_NE(CreateRegistered<IImageServices>(L"Image.ImageServices"), nullptr);
	EXPECT_NE(CreateRegistered<IImagesCreator>(L"Image.ImagesCreator"), nullptr);
	EXPECT_NE(CreateRegistered<IAlgorithm>(L"Image.AlgorithmClass"), nullptr);
	EXPECT_NE(CreateRegistered<IPaintRegions>(L"Image.PaintRegions"), nullptr);
	EXPECT_NE(CreateRegistered<ICoordinatesConvertersCreator>(L"Image.CoordinatesConvertersCreator"),
	          nullptr);
	const auto region = CreateRegistered<IRegion>(L"Image.Region");
	ASSERT_NE(region, nullptr);
	EXPECT_TRUE(region->IsEmpty());
	const auto chain = CreateRegistered<ICompoundCoordinatesConverter>(L"Image.CompoundCoordinatesConverter");
	ASSERT_NE(chain, nullptr);
	EXPECT_EQ(chain->GetStepCount(), 0);
}

class ImageServicesTest : public ::testing::Test
{
protected:
	LObj::CPtr<IImageServices> services = CreateRegistered<IImageServices>(L"Image.ImageServices");

	static cv::Mat noise(int type, int rows = 9, int cols = 13)
	{
		cv::Mat mat(rows, cols, type);
		// The upper bound of randu is exclusive, so 8-bit values span 0 to 255.
		cv::randu(mat, 0, 256);
		return mat;
	}
	static LObj::CPtr<IImage> bwNoise()
	{
		cv::Mat mask = noise(CV_8UC1);
		// The comparison yields a matrix of 255 where the level exceeds 128 and 0 elsewhere, so
		// roughly half the pixels are set.
		cv::Mat black = mask > 128;
		return MaskToBWImage(black, 300, 300);
	}
	// Runs write and read over one memory file. The storing archive is closed and destroyed before
	// the file is rewound, so its buffered bytes are in the file when loading begins.
	template <class Write, class Read> static void roundTrip(Write write, Read read)
	{
		LObj::CMemoryFile file(L"images.archive");
		{
			LObj::CArchive archive(&file, LObj::CArchive::store);
			write(archive);
			archive.Close();
		}
		file.Seek(0, LObj::CBaseFile::SP_Begin);
		LObj::CArchive archive(&file, LObj::CArchive::load);
		read(archive);
	}
};

TEST_F(ImageServicesTest, NewImagesHaveTheirShapeAndFill)
{
	const LObj::CPtr<IImage> gray = services->CreateGrayImage(5, 4, 200, 4);
	EXPECT_EQ(gray->GetFormat(), IF_Gray);
	// The comparison marks pixels that differ from 255, so a count of zero means the new image is
	// entirely white.
	EXPECT_EQ(cv::countNonZero(ImageToMat(gray.Ptr()) != 255), 0);
	const LObj::CPtr<IImageInfo> info = services->CreateImageInfo(IF_Color, 7, 3, 150, 160);
	const LObj::CPtr<IImage> color = services->CreateImage(info.Ptr(), 0);
	EXPECT_EQ(color->GetFormat(), IF_Color);
	EXPECT_EQ(color->GetImageInfo()->GetVerticalResolution(), 160);
	const LObj::CPtr<IImage> blackCanvas = services->CreateCanvas(IF_Gray, 3, 3, 300, CColorValue::Black());
	EXPECT_EQ(cv::countNonZero(ImageToMat(blackCanvas.Ptr())), 0);
	const LObj::CPtr<IImage> bw = services->CreateBWImage(info.Ptr(), true);
	// One run [0, 7) spans the full width of 7, so the row is completely set although the info was
	// made for a colour image. The cast to a reference throws if the reader is of another kind.
	EXPECT_EQ(dynamic_cast<const IRLEImageReader&>(*bw->GetReader()).GetLine(2)[0], (CRleStroke{0, 7}));
	const LObj::CPtr<IImage> level = services->CreateFilledGrayImage(2, 2, 300, 77);
	EXPECT_EQ(ImageToMat(level.Ptr()).at<uint8_t>(1, 1), 77);
	// A width of zero and a last argument of 3 must both be refused.
	EXPECT_THROW(services->CreateGrayImage(0, 4, 300, 4), LObj::CInternalError);
	EXPECT_THROW(services->CreateGrayImage(4, 4, 300, 3), LObj::CInternalError);
}

// Counts what it is asked for; row y holds the level y.
class CCountingFetcher : public IGrayImageFetcher
{
public:
	// Mutable because FetchLine is const and still has to count its calls.
	mutable int Fetches = 0;
	void FetchLine(int y, IGrayImageWriter* writer) const override
	{
		Fetches++;
		uint8_t* row = writer->GetLineBuffer(y);
		// Writes exactly four pixels, so this fetcher fits only images at least 4 wide.
		std::fill(row, row + 4, static_cast<uint8_t>(y));
		writer->CommitLine(y);
	}
};

TEST_F(ImageServicesTest, FetchedImagePullsRowsOnDemand)
{
	LObj::CPtr<CCountingFetcher> fetcher(new CCountingFetcher);
	const LObj::CPtr<IImage> image = services->CreateImage(fetcher.Ptr(), 4, 6, 300);
	EXPECT_TRUE(services->IsLazyOrReadOnly(image.Ptr()));
	// Creating the image must not fetch anything; rows are requested when a reader first asks for
	// them.
	EXPECT_EQ(fetcher->Fetches, 0);
	const auto& reader = dynamic_cast<const IGrayImageReader&>(*image->GetReader());
	const uint8_t* row3 = reader.GetLine(3);
	const uint8_t* row3Again = reader.GetLine(3);
	// The second request returns the same buffer without a new fetch, but it takes a second hold
	// on the row.
	EXPECT_EQ(row3, row3Again);
	EXPECT_EQ(row3[2], 3);
	EXPECT_EQ(fetcher->Fetches, 1);
	reader.ReleaseLine(3);
	reader.ReleaseLine(3);
	// Two GetLine calls allow two releases; a third has nothing to release and must throw.
	EXPECT_THROW(reader.ReleaseLine(3), LObj::CInternalError);

	const LObj::CPtr<IImage> copy = services->CreateImage(image.Ptr(), 4);
	EXPECT_FALSE(services->IsLazyOrReadOnly(copy.Ptr()));
	EXPECT_EQ(ImageToMat(copy.Ptr()).at<uint8_t>(5, 0), 5);
	// Copying reads all six rows, and row 3 is fetched again because its holds were released: 1 +
	// 6 = 7. Reading the copy adds no fetches.
	EXPECT_EQ(fetcher->Fetches, 7);
}

// Fills rows y to y + 2 at once.
class CChunkFetcher : public IGrayImageFetcher
{
public:
	mutable int Fetches = 0;
	void FetchLine(int y, IGrayImageWriter* writer) const override
	{
		Fetches++;
		// The limit 6 is the height of the test image, so a fetch near the bottom does not write
		// past it.
		for (int line = y; line < std::min(y + 3, 6); line++) {
			uint8_t* row = writer->GetLineBuffer(line);
			// The value encodes both the row and the fetch that wrote it: 21 is row 2 from the
			// first fetch, 22 the same row from the second.
			std::fill(row, row + 4, static_cast<uint8_t>(10 * line + Fetches));
			writer->CommitLine(line);
		}
	}
};

TEST_F(ImageServicesTest, FetchedImageKeepsChunksUntilRead)
{
	LObj::CPtr<CChunkFetcher> fetcher(new CChunkFetcher);
	const LObj::CPtr<IImage> image = services->CreateImage(fetcher.Ptr(), 4, 6, 300);
	const auto& reader = dynamic_cast<const IGrayImageReader&>(*image->GetReader());
	EXPECT_EQ(reader.GetLine(0)[0], 1);
	EXPECT_EQ(reader.GetLine(1)[3], 11); // filled by the first fetch
	EXPECT_EQ(reader.GetLine(2)[0], 21);
	EXPECT_EQ(fetcher->Fetches, 1);
	// Row 2 is held: a fetch that rewrites it leaves the reader's pixels alone.
	reader.ReleaseLine(1);
	// Row 1 was released, so it is fetched anew. That second call starts at row 1 and writes 12,
	// 22 and 32 into rows 1 to 3.
	EXPECT_EQ(reader.GetLine(1)[0], 12);
	EXPECT_EQ(reader.GetLine(2)[0], 21);
	EXPECT_EQ(fetcher->Fetches, 2);
	// Row 3 was filled by the second fetch and kept until this first request, so no third fetch
	// takes place.
	EXPECT_EQ(reader.GetLine(3)[0], 32);
	EXPECT_EQ(fetcher->Fetches, 2);
}

TEST_F(ImageServicesTest, DrawingClipsAndConvertsToTheCanvasFormat)
{
	const cv::Mat content = noise(CV_8UC3, 4, 5);
	const LObj::CPtr<IImage> canvas = services->CreateFilledGrayImage(6, 5, 300, 9);
	// The source is 5 by 4. At (3, -1) its top row is cut off and only three columns fit, which
	// leaves source rows 1 to 3 in canvas columns 3 to 5; the rest keeps the level 9.
	services->DrawImage(MatToImage(content, 300, 300).Ptr(), canvas.Ptr(), LObj::CPoint(3, -1), 0);
	cv::Mat expected(5, 6, CV_8UC1, cv::Scalar(9));
	cv::Mat gray;
	cv::cvtColor(content, gray, cv::COLOR_BGR2GRAY);
	gray(cv::Rect(0, 1, 3, 3)).copyTo(expected(cv::Rect(3, 0, 3, 3)));
	// The infinity norm is the largest pixel difference, so zero demands the same grey rounding as
	// OpenCV's conversion.
	EXPECT_EQ(cv::norm(ImageToMat(canvas.Ptr()), expected, cv::NORM_INF), 0);

	const LObj::CPtr<IImage> bwCanvas = services->CreateBWImage(20, 12, 300);
	const LObj::CPtr<IImage> bw = bwNoise();
	services->DrawImage(bw.Ptr(), bwCanvas.Ptr(), LObj::CPoint(10, 5), 0);
	cv::Mat expectedBw(12, 20, CV_8UC1, cv::Scalar(255));
	// The source is 13 by 9. From (10, 5) on a 20 by 12 canvas, 10 columns and 7 rows remain, and
	// the untouched part must still read as 255.
	ImageToMat(bw.Ptr())(cv::Rect(0, 0, 10, 7)).copyTo(expectedBw(cv::Rect(10, 5, 10, 7)));
	EXPECT_EQ(cv::norm(ImageToMat(bwCanvas.Ptr()), expectedBw, cv::NORM_INF), 0);
}

TEST_F(ImageServicesTest, ImagesAndRegionsRoundTripThroughArchives)
{
	const LObj::CPtr<IImage> images[] = {bwNoise(), MatToImage(noise(CV_8UC1), 300, 300),
	                                     MatToImage(noise(CV_8UC3), 96, 72)};
	LObj::CPtr<IRegion> region = CreateRegistered<IRegion>(L"Image.Region");
	// Negative corners check that coordinates keep their sign in the archive.
	const LObj::CPoint polygon[] = {{-3, 2}, {8, -4}, {11, 9}};
	region->FromPolygon(polygon, 3);
	roundTrip(
	    [&](LObj::CArchive& archive) {
		    for (const auto& image : images) {
			    services->WriteImage(archive, image.Ptr(), 1);
		    }
		    services->WriteRegion(archive, region.Ptr());
	    },
	    [&](LObj::CArchive& archive) {
		    // Reads in the order of writing, since the records follow one another and the region
		    // comes last.
		    for (const auto& image : images) {
			    const LObj::CPtr<IImage> read = services->ReadImage(archive);
			    EXPECT_EQ(read->GetFormat(), image->GetFormat());
			    EXPECT_EQ(read->GetImageInfo()->GetHorizontalResolution(),
			              image->GetImageInfo()->GetHorizontalResolution());
			    EXPECT_EQ(cv::norm(ImageToMat(read.Ptr()), ImageToMat(image.Ptr()), cv::NORM_INF), 0);
		    }
		    EXPECT_TRUE(services->ReadRegion(archive)->IsEqual(region.Ptr()));
	    });
}

TEST_F(ImageServicesTest, RegionsSerializeThemselvesInTheServicesLayout)
{
	LObj::CPtr<IRegion> region = CreateRegistered<IRegion>(L"Image.Region");
	const LObj::CPoint polygon[] = {{-3, 2}, {8, -4}, {11, 9}};
	region->FromPolygon(polygon, 3);
	const LObj::CPtr<IRegion> empty = CreateRegistered<IRegion>(L"Image.Region");
	roundTrip(
	    [&](LObj::CArchive& archive) {
		    // Two object records, one of them for an empty region, are followed by a bare region
		    // record from the services.
		    archive.WriteObject(region.Ptr());
		    archive.WriteObject(empty.Ptr());
		    services->WriteRegion(archive, region.Ptr());
	    },
	    [&](LObj::CArchive& archive) {
		    const LObj::CPtr<const IRegion> read = archive.ReadObjectOf<const IRegion>();
		    ASSERT_NE(read, nullptr);
		    EXPECT_TRUE(read->IsEqual(region.Ptr()));
		    EXPECT_TRUE(archive.ReadObjectOf<const IRegion>()->IsEmpty());
		    // The object's own record is what the services read.
		    LObj::CPtr<IRegion> target = CreateRegistered<IRegion>(L"Image.Region");
		    // Serialize reads from a loading archive here. It consumes what WriteRegion stored, so
		    // both must keep to one layout.
		    target->Serialize(archive);
		    EXPECT_TRUE(target->IsEqual(region.Ptr()));
	    });

	struct CCase
	{
		const char* Name;
		std::function<void(LObj::CArchive&)> Write;
		const LObj::CError* Expected;
	};
	// Each case writes a record by hand, with version 2 or with version 1 and bad runs. Runs [1,
	// 5) and [4, 8) share column 4, and [3, 3) holds no pixel.
	const CCase cases[] = {
	    {"newer version", [](LObj::CArchive& a) { a.WriteSmallValue(2); }, &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"overlapping runs",
	     [](LObj::CArchive& a) {
		     a.WriteSmallValue(1);
		     a << int32_t{0};
		     a.WriteCount(1);
		     a.WriteCount(2);
		     a << int16_t{1} << int16_t{5} << int16_t{4} << int16_t{8};
	     },
	     &LObj::ERR_BAD_ARCHIVE},
	    {"empty run",
	     [](LObj::CArchive& a) {
		     a.WriteSmallValue(1);
		     a << int32_t{0};
		     a.WriteCount(1);
		     a.WriteCount(1);
		     a << int16_t{3} << int16_t{3};
	     },
	     &LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		roundTrip(test.Write, [&](LObj::CArchive& archive) {
			LObj::CPtr<IRegion> target = CreateRegistered<IRegion>(L"Image.Region");
			// Gives the target known content, so that the check after the failed read can show it
			// was left unchanged.
			target->CopyFrom(region.Ptr());
			try {
				target->Serialize(archive);
				// Reached only when the damaged record was accepted without an exception.
				ADD_FAILURE() << "read";
			} catch (const LObj::CCheckError& error) {
				EXPECT_TRUE(error.Is(*test.Expected)) << error.what();
			}
			EXPECT_TRUE(target->IsEqual(region.Ptr()));
		});
	}
}

TEST_F(ImageServicesTest, DamagedArchivesAreRefused)
{
	struct CCase
	{
		const char* Name;
		std::function<void(LObj::CArchive&)> Write;
		// The distinction matters because running out of bytes raises CFileException, while bad
		// content raises CCheckError.
		const LObj::CError* Expected; // null: the end-of-file exception
	};
	const CCase cases[] = {
	    {"newer version", [](LObj::CArchive& a) { a.WriteSmallValue(2); }, &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"bad format",
	     [](LObj::CArchive& a) {
		     a.WriteSmallValue(1);
		     // The first number is the format, and 7 is not an accepted one; the size and
		     // resolution after it are ordinary.
		     a << int32_t{7} << int32_t{4} << int32_t{4} << int32_t{300} << int32_t{300};
	     },
	     &LObj::ERR_BAD_ARCHIVE},
	    {"overlapping runs",
	     [](LObj::CArchive& a) {
		     a.WriteSmallValue(1);
		     a << int32_t{0} << int32_t{10} << int32_t{1} << int32_t{300} << int32_t{300};
		     a.WriteCount(2);
		     a << int16_t{1} << int16_t{5} << int16_t{4} << int16_t{8};
	     },
	     &LObj::ERR_BAD_ARCHIVE},
	    {"truncated pixels",
	     [](LObj::CArchive& a) {
		     a.WriteSmallValue(1);
		     // Ten by ten pixels are announced but only four bytes follow, so the reader runs out
		     // of input.
		     a << int32_t{1} << int32_t{10} << int32_t{10} << int32_t{300} << int32_t{300};
		     a << int32_t{0};
	     },
	     nullptr},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		roundTrip(test.Write, [&](LObj::CArchive& archive) {
			try {
				services->ReadImage(archive);
				ADD_FAILURE() << "read";
			} catch (const LObj::CCheckError& error) {
				// Stops before the null pointer would be dereferenced when a check error arrives
				// in the end-of-file case.
				ASSERT_NE(test.Expected, nullptr) << error.what();
				EXPECT_TRUE(error.Is(*test.Expected)) << error.what();
			} catch (const LObj::CFileException& error) {
				EXPECT_EQ(test.Expected, nullptr);
				EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
			}
		});
	}
}

TEST_F(ImageServicesTest, OutsideBytesRaiseOnlyArchiveErrors)
{
	const auto fromStream = [&](const std::string& bytes, const std::function<void(LObj::CArchive&)>& read) {
		// A stream that does not tell its length keeps the reader from comparing an announced size
		// with the bytes left, so it has to cope as it reads.
		TestSupport::CUnknownLengthStream stream(bytes);
		LObj::CArchive archive(&stream, LObj::CArchive::load);
		read(archive);
	};
	// Accepts either a bad-archive error or the end of the file. Other check or file errors fail
	// the expectation, and a read that succeeds is reported with its bytes.
	const auto expectBadArchive = [&](const std::string& bytes,
	                                  const std::function<void(LObj::CArchive&)>& read) {
		try {
			fromStream(bytes, read);
			ADD_FAILURE() << "read " << TestSupport::ToHex(bytes);
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << error.what();
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
		}
	};
	const auto readRegion = [&](LObj::CArchive& archive) { services->ReadRegion(archive); };
	// 2^31 - 1 rows from a stream of unknown length; a bottom beyond the largest coordinate.
	expectBadArchive(TestSupport::FromHex("0000000000ffffff7f"), readRegion);
	// The first row is 2147483646 and 10 rows are announced, so the bottom would exceed the
	// largest 32-bit integer, 2147483647.
	expectBadArchive(TestSupport::FromHex("00feffff7f0a000000") + std::string(40, '\0'), readRegion);
	// 32766 x 1000000 colour pixels, and a million rows of a black-and-white image, announced only.
	expectBadArchive(TestSupport::FromHex("01 02000000 fe7f0000 40420f00 2c010000 2c010000"),
	                 [&](LObj::CArchive& archive) { services->ReadImage(archive); });
	expectBadArchive(TestSupport::FromHex("01 00000000 fe7f0000 40420f00 2c010000 2c010000"),
	                 [&](LObj::CArchive& archive) { services->ReadImage(archive); });
	// An object record naming the services, which have no archive form.
	expectBadArchive(TestSupport::FromHex("13000000496d6167652e496d6167655365727669636573"),
	                 [](LObj::CArchive& archive) { archive.ReadObject(); });

	// Mutations of what the writers produce.
	LObj::CPtr<IRegion> region = CreateRegistered<IRegion>(L"Image.Region");
	const LObj::CPoint polygon[] = {{-3, 2}, {8, -4}, {11, 9}};
	region->FromPolygon(polygon, 3);
	std::vector<std::string> samples;
	for (const LObj::CPtr<IImage>& image : {bwNoise(), MatToImage(noise(CV_8UC1), 300, 300)}) {
		LObj::CMemoryFile file;
		LObj::CArchive archive(&file, LObj::CArchive::store);
		services->WriteImage(archive, image.Ptr(), 1);
		services->WriteRegion(archive, region.Ptr());
		// The archive is closed before the buffer is copied, so that the sample holds the complete
		// record.
		archive.Close();
		samples.emplace_back(file.GetBuffer().begin(), file.GetBuffer().end());
	}
	// Damaged bytes may still form a readable record, so success is allowed; what is read must
	// then withstand the calls for bounds and area. Each sample is an image followed by a region,
	// so both readers are reached.
	TestSupport::ExpectOnlyNamedErrors(samples, 2000,
	                                   [&](const std::string& bytes) {
		                                   fromStream(bytes, [&](LObj::CArchive& archive) {
			                                   const LObj::CPtr<IImage> image = services->ReadImage(archive);
			                                   const LObj::CPtr<IRegion> read = services->ReadRegion(archive);
			                                   read->GetBoundingRect();
			                                   read->GetArea();
		                                   });
	                                   },
	                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

TEST(ImagesCreator, GrayAndWhiteColourImages)
{
	const auto creator = CreateRegistered<IImagesCreator>(L"Image.ImagesCreator");
	const LObj::CPtr<IImage> gray = creator->CreateImage(8, 3, 0, IF_Gray, 4);
	EXPECT_EQ(gray->GetFormat(), IF_Gray);
	EXPECT_NE(dynamic_cast<IGrayImageWriter*>(gray->GetWriter()), nullptr);
	const LObj::CPtr<IImage> color =
	    creator->CreateImage(8, 3, 0, CColorValue(0xFFFFFF, 1, 0xFFFFFF), IF_Color, 4);
	// Row 2, column 7 is the last pixel of the 8 by 3 image, which shows that the fill reaches the
	// end.
	EXPECT_EQ(dynamic_cast<const IRGBImageReader&>(*color->GetReader()).GetLine(2)[7],
	          CRGBColor(255, 255, 255));
	// Red alone reveals the channel order, which white cannot: the high byte of 0xFF0000 must
	// arrive as the first component.
	const LObj::CPtr<IImage> red = creator->CreateImage(2, 2, 0, CColorValue(0xFF0000, 1, 0), IF_Color, 4);
	EXPECT_EQ(dynamic_cast<const IRGBImageReader&>(*red->GetReader()).GetLine(0)[0], CRGBColor(255, 0, 0));
}

} // namespace

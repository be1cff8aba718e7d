// The host tool's stamp-cleaner test data and its check:
//   WriteStampCleanerTestData write FOLDER: the tiny network of the cleaner's tests (every pixel
//     cleaned to 255 - its L) as FOLDER/patterns/StampCleaner.cnnmodel and, cut short, as
//     FOLDER/truncated/StampCleaner.cnnmodel; a 300 x 200 colour page with a red stamp (page.png), its
//     gray copy (gray.png), and what cleaning gives for the whole page (expected.png), for the
//     rectangle (20, 30, 120, 90) (expected-region.png) and for the gray copy made colour
//     (expected-gray.png);
//   WriteStampCleanerTestData compare A B: exits 0 when the two images have one size and their
//     pixels differ by at most 1 in every channel, 1 otherwise (saying how);
//   WriteStampCleanerTestData shares CLEANED CLEAN COVERAGE LEAST: prints the shares of the stamp
//     pixels removed and the text pixels kept of a cleaned stamped page against its truth
//     (StampShares.h) and exits 0 when both are at least LEAST, 1 otherwise.

#include <StampCleanerTestNetwork.h>
#include <StampShares.h>
#include <TestImages.h>

#include <Image/ImageFiles.h>
#include <LObj/Strings.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

cv::Mat cleanedGray(const cv::Mat& bgr)
{
	cv::Mat lab;
	cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
	cv::Mat planes[3];
	cv::split(lab, planes);
	cv::Mat inverse = 255 - planes[0];
	cv::Mat colour;
	cv::cvtColor(inverse, colour, cv::COLOR_GRAY2BGR);
	return colour;
}

void write(const std::filesystem::path& folder)
{
	std::filesystem::create_directories(folder / "patterns");
	std::filesystem::create_directories(folder / "truncated");
	const std::filesystem::path network = folder / "patterns" / "StampCleaner.cnnmodel";
	Image::Cnn::WriteCnnModel(*StampCleanerTest::TinyNetwork(), LObj::UnicodeFromUtf8(network.string()));
	const auto size = std::filesystem::file_size(network);
	std::filesystem::copy_file(network, folder / "truncated" / "StampCleaner.cnnmodel");
	std::filesystem::resize_file(folder / "truncated" / "StampCleaner.cnnmodel", size / 2);

	cv::Mat page(200, 300, CV_8UC3);
	cv::RNG(5).fill(page, cv::RNG::UNIFORM, cv::Scalar::all(150), cv::Scalar::all(256));
	cv::circle(page, cv::Point(80, 60), 35, cv::Scalar(40, 30, 220), 4);
	cv::imwrite((folder / "page.png").string(), page);
	cv::Mat gray;
	cv::cvtColor(page, gray, cv::COLOR_BGR2GRAY);
	cv::imwrite((folder / "gray.png").string(), gray);
	cv::Mat grayColour;
	cv::cvtColor(gray, grayColour, cv::COLOR_GRAY2BGR);
	cv::imwrite((folder / "expected-gray.png").string(), cleanedGray(grayColour));
	const cv::Mat cleaned = cleanedGray(page);
	cv::imwrite((folder / "expected.png").string(), cleaned);
	cv::Mat region = page.clone();
	const cv::Rect rect(20, 30, 100, 60);
	cleaned(rect).copyTo(region(rect));
	cv::imwrite((folder / "expected-region.png").string(), region);
}

int compare(const std::string& first, const std::string& second)
{
	const cv::Mat a = cv::imread(first, cv::IMREAD_COLOR);
	const cv::Mat b = cv::imread(second, cv::IMREAD_COLOR);
	if (a.empty() || b.empty() || a.size() != b.size()) {
		std::fprintf(stderr, "%s and %s are not two images of one size\n", first.c_str(), second.c_str());
		return 1;
	}
	const double difference = cv::norm(a, b, cv::NORM_INF);
	if (difference > 1) {
		std::fprintf(stderr, "%s and %s differ by %g\n", first.c_str(), second.c_str(), difference);
		return 1;
	}
	return 0;
}

int shares(const std::string& cleanedFile, const std::string& cleanFile, const std::string& coverageFile,
           double least)
{
	const cv::Mat cleaned = cv::imread(cleanedFile, cv::IMREAD_GRAYSCALE);
	const cv::Mat clean = cv::imread(cleanFile, cv::IMREAD_GRAYSCALE);
	const cv::Mat coverage = cv::imread(coverageFile, cv::IMREAD_GRAYSCALE);
	if (cleaned.empty() || cleaned.size() != clean.size() || coverage.size() != clean.size()) {
		std::fprintf(stderr, "%s is no cleaning of a page of its truth's size\n", cleanedFile.c_str());
		return 1;
	}
	const QualityTraining::CStampShares result = QualityTraining::StampSharesOf(cleaned, clean, coverage);
	std::printf("stamp pixels removed %.3f, text pixels kept %.3f, text under a stamp kept %.3f\n",
	            result.StampRemoved, result.TextKept, result.TextUnderStampKept);
	return result.StampRemoved >= least && result.TextKept >= least ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
	try {
		if (argc == 3 && std::string(argv[1]) == "write") {
			write(argv[2]);
			return 0;
		}
		if (argc == 4 && std::string(argv[1]) == "compare") {
			return compare(argv[2], argv[3]);
		}
		if (argc == 6 && std::string(argv[1]) == "shares") {
			return shares(argv[2], argv[3], argv[4], std::stod(argv[5]));
		}
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteStampCleanerTestData: %s\n", error.what());
		return 1;
	}
	std::fprintf(stderr, "usage: WriteStampCleanerTestData write FOLDER | compare A B | shares CLEANED CLEAN "
	                     "COVERAGE LEAST\n");
	return 2;
}

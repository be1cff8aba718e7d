// The quality estimators' training kit from the command line:
//   quality degrade --seed N [--threads T] IN... OUT/
//     writes every gray page IN once clean and once at a level of each degradation (drawn from the
//     seed) into OUT, with OUT/degradations.json: each image's degradation, strength, severity class
//     and target quality (Degradations.cpp holds the table). The same seed gives the same bytes.
//   quality degrade --glare --seed N [--patterns DIR] [--threads T] IN... OUT/
//     paints glare onto every page or photograph IN (GlarePages.h): the painted image, its truth per
//     pixel and per block, and the features network's inputs on the block grid of the page estimator
//     of the patterns folders (DIR searched first), with OUT/glare.json.
//   quality degrade --stamps --seed N [--threads T] IN... OUT/
//     writes every page IN (colour) with stamps painted over it into OUT, beside its clean page in
//     gray and the stamps' ink coverage, with OUT/stamps.json (StampedPages.h).
//   quality train --seed N --train DIR... --validation DIR... --out DIR [--threads T]
//     computes the frame-quality features of the degraded pages of the folders with the module's own
//     collector and calculator, trains the page and the block estimator, chooses the collector's grid,
//     the features and the verdict thresholds on the validation folders and writes
//     "DIQClassifier.imodel" and "DIQBlockClassifier.imodel" into DIR; prints every choice.
//   quality evaluate [--patterns DIR] [--threads T] [--read] [--title TEXT] [--pages FILE] DIR...
//     judges the degraded pages of the folders with the quality assessment and the estimators of the
//     patterns folders (DIR searched first) and prints the figures as Markdown; --read also reads every
//     page that has its clean page's words with Tesseract; --pages writes a JSON line per page (its
//     image, degradation, severity, verdict, quality, text blocks, blocks marked right and Tesseract's
//     character accuracy, -1 for a page not read).
// Exit status: 0 done, 1 a failure while running, 2 a wrong command line.

#include "DegradedPages.h"
#include "EstimatorsTrainer.h"
#include "Evaluation.h"
#include "GlarePages.h"
#include "StampedPages.h"

#include <CommandLine.h>
#include <GroundTruth.h>
#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <QualityFeaturesEstimator.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using TextRender::CUsageError;

constexpr const char* Usage =
    "usage: quality degrade [--stamps] --seed N [--threads T] IN... OUT/\n"
    "       quality degrade --glare --seed N [--patterns DIR] [--threads T] IN... OUT/\n"
    "       quality train --seed N --train DIR... --validation DIR... --out DIR [--threads T]\n"
    "       quality evaluate [--patterns DIR] [--threads T] [--read] [--title TEXT] [--pages FILE] DIR...";

// The machine is shared: training and evaluation keep to a few threads.
constexpr long long MaxThreads = 4;

struct COptions
{
	long long Seed = -1;
	long long Threads = MaxThreads;
	std::vector<std::string> Positional;
	std::vector<std::string> Training;
	std::vector<std::string> Validation;
	std::string Out;
	std::string Patterns;
	std::string Title = "Held-out pages";
	std::string PagesFile;
	bool Read = false;
	bool Glare = false;
	bool Stamps = false;
};

// The options of a command; `valued` lists those it takes with a value, `flags` those without.
COptions parse(const std::vector<std::string>& arguments, const std::vector<std::string>& valued,
               const std::vector<std::string>& flags, const std::string& command)
{
	COptions options;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		if (!argument.starts_with("--")) {
			options.Positional.push_back(argument);
			continue;
		}
		if (std::find(flags.begin(), flags.end(), argument) != flags.end()) {
			(argument == "--glare"    ? options.Glare
			 : argument == "--stamps" ? options.Stamps
			                          : options.Read) = true;
			continue;
		}
		if (std::find(valued.begin(), valued.end(), argument) == valued.end()) {
			throw CUsageError("unknown option of " + command + ": " + argument);
		}
		if (i + 1 >= arguments.size()) {
			throw CUsageError(argument + " needs a value");
		}
		const std::string& value = arguments[++i];
		if (argument == "--seed") {
			options.Seed = TextRender::NonNegativeNumber(argument, value);
		} else if (argument == "--threads") {
			options.Threads = TextRender::NonNegativeNumber(argument, value);
			if (options.Threads < 1 || options.Threads > MaxThreads) {
				throw CUsageError("--threads needs 1 ... 4");
			}
		} else if (argument == "--train") {
			options.Training.push_back(value);
		} else if (argument == "--validation") {
			options.Validation.push_back(value);
		} else if (argument == "--out") {
			options.Out = value;
		} else if (argument == "--patterns") {
			options.Patterns = value;
		} else if (argument == "--title") {
			options.Title = value;
		} else if (argument == "--pages") {
			options.PagesFile = value;
		}
	}
	return options;
}

std::vector<QualityTraining::CDegradedPage> pagesOf(const std::vector<std::string>& folders)
{
	std::vector<QualityTraining::CDegradedPage> pages;
	for (const std::string& folder : folders) {
		const std::vector<QualityTraining::CDegradedPage> more = QualityTraining::ReadDegradedPages(folder);
		pages.insert(pages.end(), more.begin(), more.end());
	}
	return pages;
}

int degrade(const std::vector<std::string>& arguments)
{
	const COptions options =
	    parse(arguments, {"--seed", "--threads", "--patterns"}, {"--glare", "--stamps"}, "degrade");
	if (options.Seed < 0 || options.Positional.size() < 2) {
		throw CUsageError(Usage);
	}
	std::vector<std::filesystem::path> inputs(options.Positional.begin(), options.Positional.end() - 1);
	for (const std::filesystem::path& input : inputs) {
		if (!std::filesystem::is_regular_file(input)) {
			throw CUsageError("no such file: " + input.string());
		}
	}
	if (options.Glare) {
		ModelPackage::UsePatterns(LObj::UnicodeFromUtf8(options.Patterns));
		const LObj::CPtr<const Image::CQualityFeaturesEstimator> estimator =
		    Image::CImageAnalysisPatternsManager::GetObjectW()->GetQualityAssessmentClassifier();
		const QualityTraining::CCollectorParams collector{
		    estimator->GetBlockSize(), estimator->GetUnsharpCoeff(), estimator->GetBlackThreshold()};
		const int count = QualityTraining::PaintGlarePages(inputs, options.Positional.back(),
		                                                   static_cast<uint64_t>(options.Seed), collector,
		                                                   static_cast<int>(options.Threads));
		std::printf("painted glare onto %d pages into %s (blocks of %d)\n", count,
		            options.Positional.back().c_str(), collector.BlockSize);
		return 0;
	}
	if (!options.Patterns.empty()) {
		throw CUsageError("--patterns goes with --glare");
	}
	if (options.Stamps) {
		const std::vector<QualityTraining::CStampedPageFiles> stamped = QualityTraining::StampPages(
		    inputs, options.Positional.back(), static_cast<uint64_t>(options.Seed),
		    static_cast<int>(options.Threads));
		std::printf("wrote %zu stamped pages into %s\n", stamped.size(), options.Positional.back().c_str());
		return 0;
	}
	const std::vector<QualityTraining::CDegradedPage> pages =
	    QualityTraining::DegradePages(inputs, options.Positional.back(), static_cast<uint64_t>(options.Seed),
	                                  static_cast<int>(options.Threads));
	std::printf("wrote %zu pages into %s\n", pages.size(), options.Positional.back().c_str());
	return 0;
}

int train(const std::vector<std::string>& arguments)
{
	const COptions options =
	    parse(arguments, {"--seed", "--threads", "--train", "--validation", "--out"}, {}, "train");
	if (options.Seed < 0 || options.Training.empty() || options.Validation.empty() || options.Out.empty() ||
	    !options.Positional.empty()) {
		throw CUsageError(Usage);
	}
	QualityTraining::CTrainingOptions training;
	training.Seed = static_cast<uint64_t>(options.Seed);
	training.Threads = static_cast<int>(options.Threads);
	training.Grids = QualityTraining::DefaultGrids();
	const QualityTraining::CTrainedEstimators trained = QualityTraining::TrainEstimators(
	    pagesOf(options.Training), pagesOf(options.Validation), training,
	    [](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); });
	std::filesystem::create_directories(options.Out);
	TextRender::WriteFile(std::filesystem::path(options.Out) / QualityTraining::PageEstimatorName,
	                      trained.PageEstimator);
	TextRender::WriteFile(std::filesystem::path(options.Out) / QualityTraining::BlockEstimatorName,
	                      trained.BlockEstimator);
	std::printf("wrote DIQClassifier.imodel (%zu bytes) and DIQBlockClassifier.imodel (%zu bytes) into %s\n",
	            trained.PageEstimator.size(), trained.BlockEstimator.size(), options.Out.c_str());
	return 0;
}

int evaluate(const std::vector<std::string>& arguments)
{
	const COptions options =
	    parse(arguments, {"--patterns", "--threads", "--title", "--pages"}, {"--read"}, "evaluate");
	if (options.Positional.empty()) {
		throw CUsageError(Usage);
	}
	ModelPackage::UsePatterns(LObj::UnicodeFromUtf8(options.Patterns));
	std::ofstream lines;
	if (!options.PagesFile.empty()) {
		lines.open(options.PagesFile, std::ios::binary);
	}
	const QualityTraining::CEvaluation evaluation = QualityTraining::Evaluate(
	    pagesOf(options.Positional), static_cast<int>(options.Threads), options.Read,
	    [&](const QualityTraining::CDegradedPage& page, const QualityTraining::CPageVerdict& verdict) {
		    if (lines.is_open()) {
			    char numbers[256];
			    std::snprintf(numbers, sizeof(numbers),
			                  "\"severity\": %d, \"verdict\": %d, \"quality\": %.4f, \"blocks\": %d, "
			                  "\"rightBlocks\": %d, \"characterAccuracy\": %.4f",
			                  page.Level.Severity, verdict.Verdict, verdict.Quality, verdict.TextBlocks,
			                  verdict.RightBlocks, verdict.CharacterAccuracy);
			    lines << "{\"image\": " << TextRender::JsonString(page.Image) << ", \"degradation\": "
			          << TextRender::JsonString(QualityTraining::NameOf(page.Level.Kind)) << ", " << numbers
			          << "}\n";
		    }
	    });
	std::printf("%s", QualityTraining::FiguresOf(evaluation, options.Title).c_str());
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	// Tesseract's OpenMP threads would make four readers sixteen, spinning while they wait; the OpenMP
	// library reads its settings when it loads, so the program starts again with them.
	if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
		setenv("OMP_THREAD_LIMIT", "1", 1);
		setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
		execv("/proc/self/exe", argv);
	}
	const std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
	const std::string command = argc >= 2 ? argv[1] : "";
	try {
		if (command == "degrade") {
			return degrade(arguments);
		} else if (command == "train") {
			return train(arguments);
		} else if (command == "evaluate") {
			return evaluate(arguments);
		}
		throw CUsageError(Usage);
	} catch (const CUsageError& error) {
		std::fprintf(stderr, "quality: %s\n", error.what());
		return 2;
	} catch (const std::exception& error) {
		std::fprintf(stderr, "quality: %s\n", error.what());
		return 1;
	}
}

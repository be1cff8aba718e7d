/*
 * Runs the quality assessment over degraded pages and tallies its verdicts against the pages'
 * known severities. Evaluate judges the pages through ParallelFor into one slot per page and, on
 * request, lets Tesseract read the densest window of a page. Only afterwards does it add the slots
 * one by one, so the counters of CEvaluation need no lock and the callback sees the pages in their
 * order. FiguresOf then turns the counters into Markdown.
 */
#include "Evaluation.h"

#include "EstimatorsTrainer.h"
#include "OcrReader.h"
#include "PageWords.h"
#include "ParallelFor.h"

#include <TestImages.h>

#include <Image/QualityAssessment.h>

#include <LObj/Registry.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace QualityTraining {

namespace {

// Indexed by the verdict's number, so the order here has to match the columns of Confusion.
const char* const VerdictNames[4] = {"SCV_Good", "SCV_GoodWithPossibleErrors", "SCV_ManyErrors",
                                     "SCV_TotalyBad"};

// The verdict and quality of the page, and its text blocks whose low-quality mark tells whether the
// page is readable.
CPageVerdict judge(const Image::IImageQualityAssesment& assessment, const cv::Mat& gray, bool readable)
{
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(gray);
	Image::CQualityAssessmentParams params;
	params.Area = {LObj::CPoint(0, 0), LObj::CPoint(gray.cols, 0), LObj::CPoint(gray.cols, gray.rows),
	               LObj::CPoint(0, gray.rows)};
	Image::CQualityAssessmentResult result;
	assessment.IsSuitableForOcr(image.Ptr(), params, result);
	CPageVerdict verdict;
	verdict.Verdict = static_cast<int>(result.Verdict);
	verdict.Quality = result.Quality;
	for (const Image::CQualityAssessmentResult::CBlock& block : result.Blocks) {
		// The flag 1 marks a text block and the flag 2 a low-quality one. A block is right when it
		// is unmarked on a readable page or marked on an unreadable one.
		if ((block.Flags & 1) != 0) {
			verdict.TextBlocks++;
			verdict.RightBlocks += ((block.Flags & 2) == 0) == readable ? 1 : 0;
		}
	}
	return verdict;
}

std::string percent(double share)
{
	char text[16];
	std::snprintf(text, sizeof(text), "%.3f", share);
	return text;
}

} // namespace

void CEvaluation::Add(const CDegradedPage& page, const CPageVerdict& verdict)
{
	// Severity and verdict index the table directly, so both must lie in 0 to 3.
	Confusion[page.Level.Severity][verdict.Verdict]++;
	Pages++;
	TextBlocks += verdict.TextBlocks;
	RightBlocks += verdict.RightBlocks;
	// Pages that were not read stay out of ReadPages, so the agreement is a share of the read
	// pages alone.
	if (verdict.CharacterAccuracy >= 0) {
		// The two best verdicts, 0 and 1, count as suitable. Verdict 1 with an accuracy of 0.85 is
		// therefore a disagreement and lands in Agreement[1][0].
		const bool suitable = verdict.Verdict <= 1;
		const bool readable = verdict.CharacterAccuracy >= ReadableAccuracy;
		ReadPages++;
		Agreements += suitable == readable ? 1 : 0;
		Agreement[suitable ? 1 : 0][readable ? 1 : 0]++;
	}
}

// Sums the diagonal of the confusion and its direct neighbours: severity 1 with verdict 2 counts,
// severity 0 with verdict 2 does not. Without pages the share is 0, not a division by zero.
double CEvaluation::WithinOneClass() const
{
	int within = 0;
	for (int s = 0; s < 4; s++) {
		for (int v = 0; v < 4; v++) {
			within += std::abs(s - v) <= 1 ? Confusion[s][v] : 0;
		}
	}
	return Pages == 0 ? 0 : static_cast<double>(within) / Pages;
}

double CEvaluation::Exact() const
{
	int exact = 0;
	for (int s = 0; s < 4; s++) {
		exact += Confusion[s][s];
	}
	return Pages == 0 ? 0 : static_cast<double>(exact) / Pages;
}

CEvaluation Evaluate(const std::vector<CDegradedPage>& pages, int threads, bool read,
                     const std::function<void(const CDegradedPage&, const CPageVerdict&)>& judged)
{
	const LObj::CPtr<Image::IImageQualityAssesment> assessment =
	    LObj::CastOrFail<Image::IImageQualityAssesment>(
	        LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	// Sized before the loop, so that each call writes only its own element and the vector never
	// grows under the threads.
	std::vector<CPageVerdict> verdicts(pages.size());
	ParallelFor(static_cast<int>(pages.size()), threads, [&](int p) {
		const CDegradedPage& page = pages[static_cast<size_t>(p)];
		const cv::Mat gray = cv::imread(page.Image, cv::IMREAD_GRAYSCALE);
		if (gray.empty()) {
			throw std::runtime_error("cannot read the image " + page.Image);
		}
		CPageVerdict verdict = judge(*assessment, gray, IsReadableSeverity(page.Level.Severity));
		if (read && !page.Text.empty()) {
			// Loading the model is costly, so a thread makes its reader at the first page it has
			// to read and keeps it for the later ones.
			thread_local std::unique_ptr<COcrReader> reader;
			if (reader == nullptr) {
				reader = std::make_unique<COcrReader>();
			}
			const CPageWords words = ReadPageWords(page.Text);
			const CReadWindow window = DensestWindow(words, gray.size());
			// The page's width is in points, 72 to the inch: 2480 pixels over 595 points give 300
			// pixels per inch.
			const int resolution = static_cast<int>(std::lround(72 * gray.cols / words.Width));
			verdict.CharacterAccuracy =
			    CharacterAccuracy(window.Text, reader->Read(gray(window.Window).clone(), resolution));
		}
		verdicts[static_cast<size_t>(p)] = verdict;
	});
	CEvaluation evaluation;
	for (size_t p = 0; p < pages.size(); p++) {
		evaluation.Add(pages[p], verdicts[p]);
		judged(pages[p], verdicts[p]);
	}
	return evaluation;
}

std::string FiguresOf(const CEvaluation& evaluation, const std::string& title)
{
	std::ostringstream out;
	out << "### " << title << "\n\n";
	out << "| severity \\ verdict | " << VerdictNames[0] << " | " << VerdictNames[1] << " | "
	    << VerdictNames[2] << " | " << VerdictNames[3] << " |\n|---|---|---|---|---|\n";
	for (int s = 0; s < 4; s++) {
		out << "| " << s;
		for (int v = 0; v < 4; v++) {
			out << " | " << evaluation.Confusion[s][v];
		}
		out << " |\n";
	}
	out << "\n"
	    << evaluation.Pages << " pages: verdict within one class of the severity "
	    << percent(evaluation.WithinOneClass()) << ", the same class " << percent(evaluation.Exact())
	    << "; text blocks whose low-quality mark tells the page's readability "
	    << percent(evaluation.TextBlocks == 0 ? 0
	                                          : static_cast<double>(evaluation.RightBlocks) /
	                                                static_cast<double>(evaluation.TextBlocks))
	    << " of " << evaluation.TextBlocks << ".\n";
	// Left out when no page was read, which also keeps the division by ReadPages below from
	// meeting zero.
	if (evaluation.ReadPages > 0) {
		out << "\n| verdict \\ Tesseract | reads >= 90 % | reads less |\n|---|---|---|\n"
		    << "| suitable | " << evaluation.Agreement[1][1] << " | " << evaluation.Agreement[1][0] << " |\n"
		    << "| unsuitable | " << evaluation.Agreement[0][1] << " | " << evaluation.Agreement[0][0]
		    << " |\n\n"
		    << "Agreement with Tesseract on " << evaluation.ReadPages
		    << " pages: " << percent(static_cast<double>(evaluation.Agreements) / evaluation.ReadPages)
		    << ".\n";
	}
	return out.str();
}

} // namespace QualityTraining

#pragma once
// The held-out figures of the shipped estimators, through the quality assessment itself (the patterns
// folders' "DIQClassifier.imodel" and "DIQBlockClassifier.imodel"): the confusion of verdicts against
// the severity classes, the share of text blocks whose low-quality mark tells their page's
// readability, and, on pages with the clean page's words (PageWords.h), how often the suitable verdict
// agrees with Tesseract reading at least 90 % of the characters of the densest twelfth of the page.

#include "DegradedPages.h"

#include <functional>
#include <string>
#include <vector>

namespace QualityTraining {

constexpr double ReadableAccuracy = 0.9;

struct CPageVerdict
{
	int Verdict = 3;
	float Quality = 0;
	int TextBlocks = 0;
	int RightBlocks = 0;
	// Of Tesseract; negative when the page was not read.
	double CharacterAccuracy = -1;
};

struct CEvaluation
{
	// [severity][verdict]
	int Confusion[4][4] = {};
	int Pages = 0;
	long long TextBlocks = 0;
	long long RightBlocks = 0;
	int ReadPages = 0;
	int Agreements = 0;
	// [suitable][readable]
	int Agreement[2][2] = {};

	void Add(const CDegradedPage& page, const CPageVerdict& verdict);
	double WithinOneClass() const;
	double Exact() const;
};

// Every page judged (and read by Tesseract when `read` and the page has a text), on a few threads;
// `judged` sees every page's verdict, in the pages' order.
CEvaluation Evaluate(const std::vector<CDegradedPage>& pages, int threads, bool read,
                     const std::function<void(const CDegradedPage&, const CPageVerdict&)>& judged);

// The figures as Markdown tables under the title.
std::string FiguresOf(const CEvaluation& evaluation, const std::string& title);

} // namespace QualityTraining

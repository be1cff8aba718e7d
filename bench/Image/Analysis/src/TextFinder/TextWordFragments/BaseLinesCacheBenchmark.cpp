// Base lines of an 8-letter word: the first search of a calculator (boundaries, profiles and the
// search itself) against a later fragment of the same letters, which the base-lines cache answers.
// No public peer searches base lines; the pair shows what the cache saves the words builder.

#include <BenchmarkRatios.h>
#include <TextFinderTestLetters.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using LObj::CPtr;

struct CWord
{
	CPtr<Image::IImage> Image;
	LObj::CArray<CPtr<Image::CTextLetter>> Letters;
};

const CWord& word()
{
	static const CWord rendered = [] {
		cv::Mat gray(160, 420, CV_8U, cv::Scalar(255));
		cv::putText(gray, "graphene", cv::Point(30, 90), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0), 3,
		            cv::LINE_8);
		return CWord{TestImages::GrayImage(gray), TextFinderTests::darkLetters(gray)};
	}();
	return rendered;
}

// A fragment of the word's letters with its central line.
CPtr<Image::CTextWordFragment> fragmentOn(const Image::CTextWordFragmentPropertiesCalculator& calculator)
{
	CPtr<Image::CTextWordFragment> fragment = TextFinderTests::fragmentOf(word().Letters);
	calculator.CalcFragmentParameters(fragment.Ptr(), false);
	return fragment;
}

void checkSameLines(const Image::CTextWordFragment& first, const Image::CTextWordFragment& second)
{
	if (first.LowerBaseLine.c != second.LowerBaseLine.c || first.UpperBaseLine.c != second.UpperBaseLine.c) {
		std::fprintf(stderr, "the cached base lines differ from the searched ones\n");
		std::exit(1);
	}
}

void coldBaseLines(benchmark::State& state)
{
	for (auto _ : state) {
		state.PauseTiming();
		const CPtr<Image::CTextWordFragmentPropertiesCalculator> calculator(
		    new Image::CTextWordFragmentPropertiesCalculator(word().Image.Ptr()));
		const CPtr<Image::CTextWordFragment> fragment = fragmentOn(*calculator);
		state.ResumeTiming();
		calculator->FindBaseLines(fragment.Ptr());
		benchmark::DoNotOptimize(fragment->LowerBaseLine.c);
	}
}
BENCHMARK(coldBaseLines)->Unit(benchmark::kMicrosecond);

void warmBaseLines(benchmark::State& state)
{
	const CPtr<Image::CTextWordFragmentPropertiesCalculator> calculator(
	    new Image::CTextWordFragmentPropertiesCalculator(word().Image.Ptr()));
	const CPtr<Image::CTextWordFragment> first = fragmentOn(*calculator);
	calculator->FindBaseLines(first.Ptr());
	const CPtr<Image::CTextWordFragment> fragment = fragmentOn(*calculator);
	calculator->FindBaseLines(fragment.Ptr());
	checkSameLines(*first, *fragment);
	for (auto _ : state) {
		fragment->AreBaseLinesFound = false;
		calculator->FindBaseLines(fragment.Ptr());
		benchmark::DoNotOptimize(fragment->LowerBaseLine.c);
	}
}
BENCHMARK(warmBaseLines)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"warmBaseLines", "coldBaseLines"}},
	    "FindBaseLines of an 8-letter word, warm cache / cold (goal <= 0.1)");
}

// The field filter against a blank template with the shipped network
// ("Image.Analysis.FixedFormsFieldFiltering", models/Image.FixedForms.TemplateFiltering.cnnmodel) on 40
// held-out rendered fields, against a classical filter on bare OpenCV: the template aligned to the field
// (cv::findTransformECC, Euclidean), the absolute difference, an Otsu threshold and a 3 x 3 opening, the
// field's pixels under the mask copied onto white. The F-measures of both (TextRender::CFieldFigures) are
// printed first, then the time ratio. And the template network's forward pass on one field against its OpenCV
// dnn twin (TwinNetworks::TwinOf), outputs compared first; both single-threaded.

#include <FieldRenderer.h>
#include <ModelPackage.h>
#include <NetworkTwins.h>

#include <BenchmarkRatios.h>
#include <CnnRunner.h>
#include <Image/FixedForms.h>
#include <ImageAnalysisPatternsManager.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using LObj::CPtr;

// Each rendered field is held twice, as OpenCV matrices for the classical filter and as engine
// images for ours, so that both filters work on the same pixels. The fields are rendered once and
// shared by the timed loops and the F-measure tally. The first of them also feeds the network
// comparison: it is scaled once to the network's input size, then passed in the same float values
// to our runner and to the dnn twin. The main function prepares the filter and this input before
// it hands the registered benchmarks and their checks to the ratio runner.
struct CField
{
	TextRender::CFieldScan Filled;
	cv::Mat Blank;
	CPtr<const Image::IImage> FilledImage;
	CPtr<const Image::IImage> BlankImage;
};

// The held-out fields of models/README.md's figures (seeds 1000000 on), those with strokes.
const std::vector<CField>& fields()
{
	// Built on the first call, which main makes through forward() before any benchmark runs, so
	// rendering stays out of the measured times.
	static const std::vector<CField> all = [] {
		const TextRender::CFieldRenderer renderer;
		std::vector<CField> result;
		for (uint64_t seed = 1000000; seed < 1000040; seed++) {
			TextRender::CFieldSample sample = renderer.Render(seed, 1);
			// A field without strokes is left out, so the list can be shorter than the 40 seeds
			// tried.
			if (cv::countNonZero(sample.Fillings[0].StrokeMask) == 0) {
				continue;
			}
			CField field{sample.Fillings[0], sample.Template.Image, {}, {}};
			// Converted here rather than in ours(), which keeps this conversion out of the timed
			// loop.
			field.FilledImage = TestImages::ColorImage(field.Filled.Image).Ptr();
			field.BlankImage = TestImages::ColorImage(field.Blank).Ptr();
			result.push_back(field);
		}
		return result;
	}();
	return all;
}

CPtr<Image::IFixedFormsFieldFiltering> filter()
{
	return LObj::CheckedCast<Image::IFixedFormsFieldFiltering>(
	    LObj::DoCreateObject(L"Image.Analysis.FixedFormsFieldFiltering"));
}

cv::Mat ours(const Image::IFixedFormsFieldFiltering& filtering, const CField& field)
{
	return TestImages::MatOf(filtering.FilterField(field.FilledImage.Ptr(), field.BlankImage.Ptr()).Ptr());
}

cv::Mat classical(const CField& field)
{
	cv::Mat filled;
	cv::Mat blank;
	cv::cvtColor(field.Filled.Image, filled, cv::COLOR_BGR2GRAY);
	cv::cvtColor(field.Blank, blank, cv::COLOR_BGR2GRAY);
	// findTransformECC refines the matrix it is given, so it needs a starting guess: identity,
	// meaning the blank already lies on the field.
	cv::Mat warp = cv::Mat::eye(2, 3, CV_32F);
	try {
		// The filled field is the reference, so the warp found maps its coordinates to those of
		// the blank. The search stops after 50 iterations or when the correlation gains less than
		// 1e-4.
		cv::findTransformECC(filled, blank, warp, cv::MOTION_EUCLIDEAN,
		                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-4),
		                     cv::noArray(), 5);
	} catch (const cv::Exception&) {
		warp = cv::Mat::eye(2, 3, CV_32F); // no convergence: the template as it is
	}
	cv::Mat aligned;
	// WARP_INVERSE_MAP because the warp already leads from output pixels to source pixels; without
	// it the shift would be applied backwards. Replicated borders keep uncovered edges
	// paper-coloured, where the default black would show up as a false difference.
	cv::warpAffine(blank, aligned, warp, filled.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
	               cv::BORDER_REPLICATE);
	cv::Mat difference;
	cv::absdiff(filled, aligned, difference);
	cv::Mat mask;
	// Otsu picks the threshold from the histogram, so the 0 passed here is ignored.
	cv::threshold(difference, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
	cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::Mat::ones(3, 3, CV_8U));
	// Size and type must match the source, or copyTo would reallocate the result and lose the
	// white background.
	cv::Mat result(field.Filled.Image.size(), CV_8UC3, cv::Scalar::all(255));
	field.Filled.Image.copyTo(result, mask);
	return result;
}

// The template network at its size for the first field, both inputs as red, green, blue in [0, 1].
struct CForward
{
	CPtr<Image::Cnn::IStorage> Storage;
	cv::Mat Target;
	cv::Mat Template;
};

// Needs at least one field, as it takes the first.
CForward forward()
{
	ModelPackage::UsePatterns();
	CForward result;
	result.Storage = Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
	    L"Image.FixedForms.TemplateFiltering.cnnmodel");
	const auto prepared = [](const cv::Mat& bgr) {
		cv::Mat rgb;
		cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
		// Height becomes 64 and the width follows in proportion, rounded down to a multiple of 16:
		// 500 x 70 gives 500 * 64 / 70 = 457, then 448. A field narrower than a quarter of its
		// height would get width 0.
		cv::resize(rgb, rgb, cv::Size(rgb.cols * 64 / rgb.rows / 16 * 16, 64), 0, 0, cv::INTER_AREA);
		rgb.convertTo(rgb, CV_32FC3, 1.0 / 255);
		return rgb;
	};
	result.Target = prepared(fields().front().Filled.Image);
	result.Template = prepared(fields().front().Blank);
	return result;
}

// Reads the pixels as one run of floats, so the matrix must be continuous with three float
// channels: 448 x 64 gives 86016 values.
LObj::CArray<float> valuesOf(const cv::Mat& pixels)
{
	LObj::CArray<float> values;
	values.SetSize(static_cast<int>(pixels.total()) * 3);
	std::copy(pixels.ptr<float>(), pixels.ptr<float>() + values.Size(), values.GetPtr());
	return values;
}

CPtr<KelpML::CDnnBlob> runOurs(Image::Cnn::CImageRunner& runner, const CForward& work)
{
	// The target's size serves both inputs, so the template must have been scaled to the same
	// size.
	const LObj::CVector<int, 4> dims{1, work.Target.rows, work.Target.cols, 3};
	runner.SetInput(valuesOf(work.Target), dims, "target");
	runner.SetInput(valuesOf(work.Template), dims, "template");
	runner.RunOnce(false);
	return runner.GetOutputResult();
}

cv::Mat runTwin(TwinNetworks::CDnnTwin& twin, const CForward& work)
{
	// blobFromImage only reorders to channels first here; with its default scale and mean the
	// values stay as they are.
	twin.Net.setInput(cv::dnn::blobFromImage(work.Target), "target");
	twin.Net.setInput(cv::dnn::blobFromImage(work.Template), "template");
	return twin.Net.forward(twin.OutputName);
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	ModelPackage::UsePatterns();
	const CPtr<Image::IFixedFormsFieldFiltering> filtering = filter();
	benchmark::RegisterBenchmark("Ours/TemplateFiltering_40Fields", [&](benchmark::State& state) {
		for (auto _ : state) {
			for (const CField& field : fields()) {
				benchmark::DoNotOptimize(ours(*filtering, field).data);
			}
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/ClassicalFiltering_40Fields", [](benchmark::State& state) {
		for (auto _ : state) {
			for (const CField& field : fields()) {
				benchmark::DoNotOptimize(classical(field).data);
			}
		}
	})->Unit(benchmark::kMillisecond);
	const CForward work = forward();
	benchmark::RegisterBenchmark("Ours/TemplateNetwork", [&](benchmark::State& state) {
		// Made before the loop, so that only setting the inputs, the pass and fetching the output
		// are timed.
		Image::Cnn::CImageRunner runner(work.Storage.Ptr());
		for (auto _ : state) {
			benchmark::DoNotOptimize(runOurs(runner, work).Ptr());
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/TemplateNetworkTwin", [&](benchmark::State& state) {
		TwinNetworks::CDnnTwin twin = TwinNetworks::TwinOf(*work.Storage->GetDnn());
		for (auto _ : state) {
			benchmark::DoNotOptimize(runTwin(twin, work).data);
		}
	})->Unit(benchmark::kMillisecond);

	const auto filteringFigures = [&]() {
		TextRender::CFieldFigures network;
		TextRender::CFieldFigures baseline;
		for (const CField& field : fields()) {
			network.Add(field.Filled, ours(*filtering, field));
			baseline.Add(field.Filled, classical(field));
		}
		std::printf(
		    "%zu held-out fields: strokes F-measure ours %.3f, classical %.3f; printed form left white ours "
		    "%.3f, classical %.3f\n",
		    fields().size(), network.FMeasure(), baseline.FMeasure(), network.FormLeftWhite(),
		    baseline.FormLeftWhite());
		// Two filters, not one result: the figures are the comparison.
		return std::string();
	};
	const auto sameOutputs = [&]() {
		Image::Cnn::CImageRunner runner(work.Storage.Ptr());
		TwinNetworks::CDnnTwin twin = TwinNetworks::TwinOf(*work.Storage->GetDnn());
		const double difference =
		    TwinNetworks::LargestDifference(*runOurs(runner, work), runTwin(twin, work));
		// Written so that a NaN difference, like the infinity given for unequal shapes, fails the
		// bound and is reported.
		return difference <= 1e-4 ? std::string() : "the outputs differ by " + std::to_string(difference);
	};
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Ours/TemplateFiltering_40Fields", "OpenCV/ClassicalFiltering_40Fields", filteringFigures},
	     {"Ours/TemplateNetwork", "OpenCV/TemplateNetworkTwin", sameOutputs}},
	    "Fixed-form template filtering, single-threaded: ours against a classical filter (F-measure above "
	    "it), the "
	    "network against its OpenCV dnn twin (goal: at most 1.5)");
}

// The field filter's own work against a template on a 300 x 40 field (the stretches of the field and
// the template to 480 x 64, the mask of the three-class output of a network of two 3 x 3
// convolutions, the copy of the kept pixels onto white and the stretch back) against the same steps
// on bare OpenCV (cv::resize, cv::compare, cv::Mat::copyTo with the mask, cv::resize) on the same
// pixels and scores; prints the time ratio.

#include <FixedFormsFieldFiltering.h>
#include <FixedFormsImages.h>
#include <FixedFormsTestNetworks.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <CnnRunner.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace Image;

const LObj::CSize networkSize(480, 64);

// The filter's steps around its network.
class CSteps : public CFixedFormsFieldFiltering
{
public:
	using CFixedFormsFieldFiltering::createImageFromMask;
	using CFixedFormsFieldFiltering::postprocessing;
	using CFixedFormsFieldFiltering::resizeImageForCnn;
};

struct CWork
{
	cv::Mat Field;
	cv::Mat Template;
	LObj::CPtr<IImage> FieldImage;
	LObj::CPtr<IImage> TemplateImage;
	// The network's output for them, and its values.
	LObj::CPtr<KelpML::CDnnBlob> Scores;
	std::vector<float> ScoreValues;
};

std::vector<float> seeded(size_t count, unsigned seed, float amplitude)
{
	std::mt19937 random(seed);
	std::uniform_real_distribution<float> value(-amplitude, amplitude);
	std::vector<float> values(count);
	for (float& v : values) {
		v = value(random);
	}
	return values;
}

const CWork& work()
{
	static const CWork prepared = [] {
		CWork w;
		const cv::Mat noise = TestImages::Noise(300, 40, 3);
		cv::cvtColor(noise, w.Field, cv::COLOR_GRAY2BGR);
		w.Template = TestImages::RuledForm(300, 40, {2, 150, 297}, {2, 37}, 2);
		cv::cvtColor(w.Template, w.Template, cv::COLOR_GRAY2BGR);
		w.FieldImage = TestImages::ColorImage(w.Field);
		w.TemplateImage = TestImages::ColorImage(w.Template);
		const LObj::CPtr<CFixedFormsMetaparams> metaparams(new CFixedFormsMetaparams);
		const std::vector<FixedFormsTest::CConvolution> layers = {
		    {3, seeded(8 * 9 * 6, 1, 0.5f), seeded(8, 2, 0.5f)},
		    {3, seeded(3 * 9 * 8, 3, 0.05f), {0.f, 0.5f, 0.f}}};
		const LObj::CPtr<Cnn::IStorage> network = CnnTest::LoadedModel(CnnTest::StoredModel(
		    *FixedFormsTest::ImagesNetwork({"target", "template"}, layers, metaparams.Ptr())));
		const CSteps steps;
		Cnn::CImageRunner runner(network.Ptr());
		runner.SetInput(steps.resizeImageForCnn(w.FieldImage.Ptr(), networkSize).Ptr(), "target");
		runner.SetInput(steps.resizeImageForCnn(w.TemplateImage.Ptr(), networkSize).Ptr(), "template");
		runner.RunOnce(false);
		w.Scores = runner.GetOutputResult();
		w.ScoreValues.resize(static_cast<size_t>(w.Scores->GetDataSize()));
		w.Scores->CopyTo(w.ScoreValues.data());
		return w;
	}();
	return prepared;
}

LObj::CPtr<IImage> ours(const CSteps& steps)
{
	const CWork& w = work();
	const LObj::CPtr<const IImage> field = steps.resizeImageForCnn(w.FieldImage.Ptr(), networkSize);
	const LObj::CPtr<const IImage> templ = steps.resizeImageForCnn(w.TemplateImage.Ptr(), networkSize);
	benchmark::DoNotOptimize(templ.Ptr());
	const LObj::CPtr<IImage> mask = steps.postprocessing(*w.Scores, networkSize);
	return FixedForms::StretchBack(steps.createImageFromMask(mask.Ptr(), field.Ptr()).Ptr(),
	                               w.FieldImage.Ptr());
}

cv::Mat peer()
{
	const CWork& w = work();
	const cv::Size size(networkSize.cx, networkSize.cy);
	cv::Mat field;
	cv::Mat templ;
	cv::resize(w.Field, field, size, 0, 0, cv::INTER_LINEAR);
	cv::resize(w.Template, templ, size, 0, 0, cv::INTER_LINEAR);
	benchmark::DoNotOptimize(templ.data);
	const cv::Mat scores(size, CV_32FC3, const_cast<float*>(w.ScoreValues.data()));
	cv::Mat score[3];
	cv::split(scores, score);
	// Class 1 wins (ties to it) and 255 x its score reaches 127.
	cv::Mat atLeast0;
	cv::Mat atLeast2;
	cv::Mat level;
	cv::Mat bright;
	cv::compare(score[1], score[0], atLeast0, cv::CMP_GE);
	cv::compare(score[1], score[2], atLeast2, cv::CMP_GE);
	score[1].convertTo(level, CV_64F, 255.0);
	cv::compare(level, 127, bright, cv::CMP_GE);
	const cv::Mat kept = atLeast0 & atLeast2 & bright;
	cv::Mat onWhite(size, CV_8UC3, cv::Scalar::all(255));
	field.copyTo(onWhite, kept);
	cv::Mat back;
	cv::resize(onWhite, back, w.Field.size(), 0, 0, cv::INTER_AREA);
	return back;
}

std::string sameImages()
{
	const cv::Mat mine = TestImages::MatOf(ours(CSteps()).Ptr());
	const cv::Mat theirs = peer();
	const double kept =
	    cv::countNonZero(cv::Mat(theirs != 255).reshape(1)) / (3.0 * static_cast<double>(theirs.total()));
	if (kept < 0.1 || kept > 0.9) {
		return "the network keeps " + std::to_string(kept) + " of the field: no mask to measure";
	}
	return cv::norm(mine, theirs, cv::NORM_INF) == 0 ? "" : "the filtered images differ";
}

void filterSteps(benchmark::State& state)
{
	const CSteps steps;
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours(steps).Ptr());
	}
}

void openCvSteps(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer().data);
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Images this small are no work for OpenCV's thread pool, which both sides use: one thread keeps
	// the measure to the work itself on a shared machine.
	cv::setNumThreads(1);
	work();
	benchmark::RegisterBenchmark("FixedFormsFieldFiltering/FilterField", filterSteps)
	    ->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("OpenCV/FilterField", openCvSteps)->Unit(benchmark::kMicrosecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"FixedFormsFieldFiltering/FilterField", "OpenCV/FilterField", sameImages}},
	    "Field filter's own work on a 300 x 40 field (goal: 1.5)");
}

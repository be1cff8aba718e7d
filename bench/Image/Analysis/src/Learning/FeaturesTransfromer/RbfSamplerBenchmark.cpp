// The RBF sampler's transform of 10^4 vectors of 100 features (scale 2: 200 outputs) against Eigen:
// the same weights and offsets as a matrix, z = W x + b, then sqrt(2 / m) cos(z). The weights are
// drawn as the sampler draws them; the results are checked to agree before timing.

#include <RBFSamplerFeaturesTransformer.h>

#include <BenchmarkRatios.h>

#include <KelpML/Classic/Random.h>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

// Puts the same random vectors into sparse vectors for the sampler and into the columns of a dense
// matrix for Eigen, then redraws the sampler's weights and offsets for Eigen's side. Both sides
// read this data from one static. The program compares a sample of the transforms first and exits
// on a mismatch, then times each side over the whole set.
constexpr int vectorCount = 10000;
constexpr int featureCount = 100;
constexpr float scale = 2.f;
constexpr float gamma = 0.01f;
constexpr int outputCount = static_cast<int>(featureCount * scale);

struct CData
{
	std::vector<KelpML::CSparseFloatVector> Vectors;
	Eigen::MatrixXf Dense{featureCount, vectorCount};
	LObj::CPtr<Image::CRBFSamplerFeaturesTransformer> Sampler{new Image::CRBFSamplerFeaturesTransformer};
	Eigen::MatrixXf Weights{outputCount, featureCount};
	Eigen::VectorXf Offsets{outputCount};

	CData()
	{
		KelpML::CRandom random(5);
		LObj::CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(featureCount, 2));
		for (int i = 0; i < vectorCount; i++) {
			KelpML::CSparseFloatVector& vector = Vectors.emplace_back();
			for (int f = 0; f < featureCount; f++) {
				const float value = static_cast<float>(random.Uniform(0, 1));
				vector.SetAt(f, value);
				Dense(f, i) = value;
			}
			problem->Add(vector, 1, i % 2);
		}
		Sampler->SetScale(scale);
		Sampler->SetGamma(gamma);
		Sampler->Initialize(problem.Ptr());

		// The seed and the order of draws must follow the sampler's: the weights output by output,
		// then the offsets from the same generator. One extra draw or swapped loops would shift
		// the later values and fail the check.
		KelpML::CRandom draws(195948557);
		// The frequencies for an RBF kernel exp(-gamma * d^2) have variance 2 * gamma, here 0.02,
		// so the deviation is about 0.141.
		const double deviation = std::sqrt(2.f * gamma);
		for (int j = 0; j < outputCount; j++) {
			for (int f = 0; f < featureCount; f++) {
				Weights(j, f) = static_cast<float>(deviation * draws.Normal(0, 1));
			}
		}
		for (int j = 0; j < outputCount; j++) {
			Offsets[j] = static_cast<float>(draws.Uniform(0, 2 * std::numbers::pi));
		}
	}
};

const CData& data()
{
	static const CData theData;
	return theData;
}

Eigen::VectorXf peerTransform(const CData& d, int i)
{
	// With 200 outputs this is sqrt(0.01) = 0.1, so each output lies between -0.1 and 0.1 and the
	// check's 1e-5 is small against that.
	const float norm = std::sqrt(2.f / outputCount);
	return ((d.Weights * d.Dense.col(i) + d.Offsets).array().cos() * norm).matrix();
}

void checkSameResults()
{
	const CData& d = data();
	// Steps of 97 take vectors 0 to 9991, 104 samples spread over the set, which keeps the check
	// short.
	for (int i = 0; i < vectorCount; i += 97) {
		const KelpML::CSparseFloatVector ours = d.Sampler->Transform(d.Vectors[i]);
		const Eigen::VectorXf peer = peerTransform(d, i);
		for (int j = 0; j < outputCount; j++) {
			if (std::fabs(ours.GetValue(j) - peer[j]) > 1e-5f) {
				std::fprintf(stderr, "results differ at vector %d, output %d\n", i, j);
				std::exit(1);
			}
		}
	}
}

void OursRbfSampler(benchmark::State& state)
{
	const CData& d = data();
	for (auto _ : state) {
		for (const KelpML::CSparseFloatVector& vector : d.Vectors) {
			benchmark::DoNotOptimize(d.Sampler->Transform(vector));
		}
	}
}

void EigenRbfFeatures(benchmark::State& state)
{
	const CData& d = data();
	for (auto _ : state) {
		for (int i = 0; i < vectorCount; i++) {
			benchmark::DoNotOptimize(peerTransform(d, i));
		}
	}
}

BENCHMARK(OursRbfSampler)->Unit(benchmark::kMillisecond);
BENCHMARK(EigenRbfFeatures)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	checkSameResults();
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"OursRbfSampler", "EigenRbfFeatures"}},
	                                          "RBF sampler transform of 10^4 x 100, scale 2, ours over Eigen "
	                                          "(goal: <= 1.3)");
}

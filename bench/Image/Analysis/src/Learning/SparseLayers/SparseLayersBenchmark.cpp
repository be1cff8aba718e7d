// Forward passes of the sparse layers against Eigen's sparse products on the same weights, 90% of
// them zero: a 4096 x 4096 fully connected layer (a row-major sparse matrix x the input vector) and
// a 3 x 3 convolution of 64 filters over 56 x 56 x 64 (the sparse filter x the im2col patch matrix
// of the input). The network library's dense layers run beside them on the same data.

#include <CnnFullyConnectedSparseLayer.h>
#include <CnnSparseConvLayer.h>

#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

#include <BenchmarkRatios.h>

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using LObj::CPtr;
using CEigenSparse = Eigen::SparseMatrix<float, Eigen::RowMajor>;

// Generates repeatable random weights and inputs, loads them into dense library layers from which
// the sparse ones are made, and builds Eigen's matrices from the same values. Each library layer
// runs in a small network of source, layer and sink. The data of each case sits in a static built
// on first use and shared by its three benchmarks. The two sparse benchmarks compare their output
// with Eigen's before their timing loop and end the program on a difference.
constexpr double zeroShare = 0.9;
constexpr int fcSize = 4096;
constexpr int side = 56;
constexpr int channels = 64;
constexpr int filters = 64;
constexpr int filterSide = 3;
constexpr int patchSize = filterSide * filterSide * channels;

KelpML::IMathEngine& engine()
{
	return KelpML::GetDefaultCpuMathEngine();
}

// Each value is zeroed on its own with probability zeros, so 0.9 gives about, not exactly, 90%
// zeros, and 0 gives a dense array.
std::vector<float> randomValues(int count, double zeros, unsigned seed)
{
	std::mt19937 random(seed);
	std::bernoulli_distribution isZero(zeros);
	std::uniform_real_distribution<float> value(-1.f, 1.f);
	std::vector<float> values(count);
	for (float& v : values) {
		v = isZero(random) ? 0.f : value(random);
	}
	return values;
}

// The caller must pass batch * height * width * depth values, as CopyFrom gets only a pointer.
// Channels vary fastest, then width, height and batch.
CPtr<KelpML::CDnnBlob> blobOf(const std::vector<float>& values, int batch, int height, int width, int depth)
{
	CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::Create2DImageBlob(engine(), KelpML::CT_Float, 1, batch, height, width, depth);
	blob->CopyFrom(values.data());
	return blob;
}

// Expects height * width values in row order and keeps only those that are not exactly zero. The
// largest index used here, 4096 * 4096 - 1 = 16,777,215, fits an int.
CEigenSparse eigenSparse(const std::vector<float>& dense, int height, int width)
{
	std::vector<Eigen::Triplet<float>> triplets;
	for (int r = 0; r < height; r++) {
		for (int c = 0; c < width; c++) {
			if (dense[r * width + c] != 0) {
				triplets.emplace_back(r, c, dense[r * width + c]);
			}
		}
	}
	CEigenSparse matrix(height, width);
	matrix.setFromTriplets(triplets.begin(), triplets.end());
	matrix.makeCompressed();
	return matrix;
}

// A network of the source "in", one layer and the sink "out".
struct COneLayerNetwork
{
	CPtr<KelpML::CDnn> Dnn{new KelpML::CDnn(engine())};
	CPtr<KelpML::CSinkLayer> Sink{new KelpML::CSinkLayer(engine(), "out")};

	COneLayerNetwork(KelpML::CBaseLayer& layer, const CPtr<KelpML::CDnnBlob>& input)
	{
		CPtr<KelpML::CSourceLayer> source(new KelpML::CSourceLayer(engine(), "in"));
		source->SetBlob(input);
		Dnn->AddLayer(*source);
		layer.Connect(*source);
		Dnn->AddLayer(layer);
		Sink->Connect(layer);
		Dnn->AddLayer(*Sink);
	}

	// Copies the output out for the comparison; the timing loops call Dnn->RunOnce directly, which
	// leaves this copy out.
	std::vector<float> Run()
	{
		Dnn->RunOnce();
		std::vector<float> values(Sink->GetBlob()->GetDataSize());
		Sink->GetBlob()->CopyTo(values.data());
		return values;
	}
};

// The tolerance is 1e-3 near zero and grows with the peer's value: for a peer of 9 it is 0.01.
// Sizes are tested before ours[i] is read, so a shorter result fails at index 0 instead of being
// read past its end.
void checkSame(const std::vector<float>& ours, const std::vector<float>& peer, const char* what)
{
	for (size_t i = 0; i < peer.size(); i++) {
		if (ours.size() != peer.size() || std::abs(ours[i] - peer[i]) > 1e-3f * (1 + std::abs(peer[i]))) {
			std::fprintf(stderr, "%s: the results differ at %zu\n", what, i);
			std::exit(1);
		}
	}
}

// The fully connected case.
struct CFcData
{
	std::vector<float> Weights = randomValues(fcSize * fcSize, zeroShare, 1);
	std::vector<float> FreeTerms = randomValues(fcSize, 0, 2);
	std::vector<float> Input = randomValues(fcSize, 0, 3);
	CPtr<KelpML::CFullyConnectedLayer> Dense{new KelpML::CFullyConnectedLayer(engine(), "fc")};

	CFcData()
	{
		Dense->SetNumberOfElements(fcSize);
		// One batch object per output, with its 4096 input weights as channels, so object r holds
		// row r of the matrix given to Eigen.
		Dense->SetWeightsData(blobOf(Weights, fcSize, 1, 1, fcSize));
		Dense->SetFreeTermData(blobOf(FreeTerms, 1, 1, 1, fcSize));
	}

	static const CFcData& Get()
	{
		static const CFcData data;
		return data;
	}
};

// Resizes output as needed and returns a copy for checkSame. The loop in fcEigen repeats the two
// steps rather than call this, which keeps the copy out of the timing.
std::vector<float> eigenFc(const CEigenSparse& weights, const Eigen::VectorXf& input,
                           const Eigen::VectorXf& bias, Eigen::VectorXf& output)
{
	output.noalias() = weights * input;
	output += bias;
	return std::vector<float>(output.data(), output.data() + output.size());
}

void fcSparse(benchmark::State& state)
{
	const CFcData& data = CFcData::Get();
	// The temporary CPtr is gone after this statement, so the layer lives on only through the
	// network's own reference.
	COneLayerNetwork network(
	    *CPtr<Image::CCnnFullyConnectedSparseLayer>(new Image::CCnnFullyConnectedSparseLayer(*data.Dense)),
	    blobOf(data.Input, 1, 1, 1, fcSize));
	Eigen::VectorXf output;
	checkSame(network.Run(),
	          eigenFc(eigenSparse(data.Weights, fcSize, fcSize),
	                  Eigen::Map<const Eigen::VectorXf>(data.Input.data(), fcSize),
	                  Eigen::Map<const Eigen::VectorXf>(data.FreeTerms.data(), fcSize), output),
	          "fully connected");
	for (auto _ : state) {
		network.Dnn->RunOnce();
	}
}

void fcDense(benchmark::State& state)
{
	const CFcData& data = CFcData::Get();
	CPtr<KelpML::CFullyConnectedLayer> dense(new KelpML::CFullyConnectedLayer(engine(), "fc"));
	dense->SetNumberOfElements(fcSize);
	// Copies of the shared layer's data go into a new layer, which leaves the one in CFcData
	// unconnected and unchanged for the other benchmarks.
	dense->SetWeightsData(data.Dense->GetWeightsData()->GetCopy());
	dense->SetFreeTermData(data.Dense->GetFreeTermData()->GetCopy());
	COneLayerNetwork network(*dense, blobOf(data.Input, 1, 1, 1, fcSize));
	for (auto _ : state) {
		network.Dnn->RunOnce();
	}
}

void fcEigen(benchmark::State& state)
{
	const CFcData& data = CFcData::Get();
	const CEigenSparse weights = eigenSparse(data.Weights, fcSize, fcSize);
	const Eigen::VectorXf input = Eigen::Map<const Eigen::VectorXf>(data.Input.data(), fcSize);
	const Eigen::VectorXf bias = Eigen::Map<const Eigen::VectorXf>(data.FreeTerms.data(), fcSize);
	Eigen::VectorXf output(fcSize);
	for (auto _ : state) {
		output.noalias() = weights * input;
		output += bias;
		benchmark::DoNotOptimize(output.data());
	}
}

// The convolution case: 3 x 3, stride 1, padding 1.
struct CConvData
{
	std::vector<float> Filter = randomValues(filters * patchSize, zeroShare, 4);
	std::vector<float> FreeTerms = randomValues(filters, 0, 5);
	std::vector<float> Input = randomValues(side * side * channels, 0, 6);
	CPtr<KelpML::CConvLayer> Dense{new KelpML::CConvLayer(engine(), "conv")};

	CConvData()
	{
		Dense->SetFilterHeight(filterSide);
		Dense->SetFilterWidth(filterSide);
		// Padding 1 keeps the size: 56 + 2 - 3 + 1 = 56. CEigenConv relies on this, with side *
		// side output columns and a fixed offset of -1.
		Dense->SetPaddingHeight(1);
		Dense->SetPaddingWidth(1);
		Dense->SetFilterCount(filters);
		Dense->SetFilterData(blobOf(Filter, filters, filterSide, filterSide, channels));
		Dense->SetFreeTermData(blobOf(FreeTerms, 1, 1, 1, filters));
	}

	static const CConvData& Get()
	{
		static const CConvData data;
		return data;
	}
};

// Eigen's convolution: the patch matrix (one column of filter rows x filter columns x channels per
// output pixel, row by row), the sparse filter times it, the free terms added to every column.
class CEigenConv
{
public:
	// Keeps a reference to data.Input, so data must outlive this object; both callers pass the
	// static one. The filter becomes 64 rows of 3 * 3 * 64 = 576 weights.
	explicit CEigenConv(const CConvData& data)
	    : input(data.Input), filter(eigenSparse(data.Filter, filters, patchSize)),
	      bias(Eigen::Map<const Eigen::VectorXf>(data.FreeTerms.data(), filters)),
	      patches(patchSize, side * side), output(filters, side * side)
	{
	}

	// The result refers to a member that the next call overwrites.
	const Eigen::MatrixXf& Run()
	{
		// Positions outside the image are never written below, so these zeros are the padding.
		patches.setZero();
		for (int y = 0; y < side; y++) {
			for (int x = 0; x < side; x++) {
				float* patch = patches.col(y * side + x).data();
				for (int fy = 0; fy < filterSide; fy++) {
					const int inputY = y + fy - 1;
					if (inputY < 0 || inputY >= side) {
						continue;
					}
					for (int fx = 0; fx < filterSide; fx++) {
						const int inputX = x + fx - 1;
						if (inputX >= 0 && inputX < side) {
							// Pixels lie row by row with their 64 channels together, and the patch
							// follows the order of a filter row. For output pixel (1, 2) and fy =
							// fx = 1, the source starts at (56 + 2) * 64 = 3712 and the target at
							// 4 * 64 = 256.
							std::copy_n(input.data() + (inputY * side + inputX) * channels, channels,
							            patch + (fy * filterSide + fx) * channels);
						}
					}
				}
			}
		}
		// 64 x 576 times 576 x 3136 gives one column of 64 filter values per pixel. Eigen stores
		// the columns one after another, so the data runs in the channel-last order of the sink's
		// blob and convSparse can compare element by element.
		output.noalias() = filter * patches;
		output.colwise() += bias;
		return output;
	}

private:
	const std::vector<float>& input;
	CEigenSparse filter;
	Eigen::VectorXf bias;
	Eigen::MatrixXf patches;
	Eigen::MatrixXf output;
};

void convSparse(benchmark::State& state)
{
	const CConvData& data = CConvData::Get();
	COneLayerNetwork network(*CPtr<Image::CCnnSparseConvLayer>(new Image::CCnnSparseConvLayer(*data.Dense)),
	                         blobOf(data.Input, 1, side, side, channels));
	CEigenConv eigen(data);
	const Eigen::MatrixXf& expected = eigen.Run();
	checkSame(network.Run(), std::vector<float>(expected.data(), expected.data() + expected.size()),
	          "convolution");
	for (auto _ : state) {
		network.Dnn->RunOnce();
	}
}

void convDense(benchmark::State& state)
{
	const CConvData& data = CConvData::Get();
	CPtr<KelpML::CConvLayer> dense(new KelpML::CConvLayer(engine(), "conv"));
	dense->SetFilterHeight(filterSide);
	dense->SetFilterWidth(filterSide);
	dense->SetPaddingHeight(1);
	dense->SetPaddingWidth(1);
	dense->SetFilterCount(filters);
	dense->SetFilterData(data.Dense->GetFilterData()->GetCopy());
	dense->SetFreeTermData(data.Dense->GetFreeTermData()->GetCopy());
	COneLayerNetwork network(*dense, blobOf(data.Input, 1, side, side, channels));
	for (auto _ : state) {
		network.Dnn->RunOnce();
	}
}

void convEigen(benchmark::State& state)
{
	CEigenConv eigen(CConvData::Get());
	for (auto _ : state) {
		// Each run rebuilds the patch matrix, so that work counts in Eigen's time.
		benchmark::DoNotOptimize(eigen.Run().data());
	}
}

} // namespace

int main(int argc, char** argv)
{
	benchmark::RegisterBenchmark("Sparse/FullyConnected4096", fcSparse)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("Dense/FullyConnected4096", fcDense)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("EigenSparse/FullyConnected4096", fcEigen)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("Sparse/Conv3x3x64On56x56x64", convSparse)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("Dense/Conv3x3x64On56x56x64", convDense)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("EigenSparse/Conv3x3x64On56x56x64", convEigen)
	    ->Unit(benchmark::kMicrosecond);
	// Both names of a pair must be spelled as registered above.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Sparse/FullyConnected4096", "EigenSparse/FullyConnected4096"},
	     {"Dense/FullyConnected4096", "EigenSparse/FullyConnected4096"},
	     {"Sparse/Conv3x3x64On56x56x64", "EigenSparse/Conv3x3x64On56x56x64"},
	     {"Dense/Conv3x3x64On56x56x64", "EigenSparse/Conv3x3x64On56x56x64"}},
	    "Sparse layers, 90% zero weights, against Eigen's sparse products (goals: fully connected at most "
	    "1.2, "
	    "convolution at most 1.5)");
}

/*
 * Supplies the transformer tests with problems, vectors, archives and ready-made transformers.
 * Problems are built either from listed rows or from a seeded generator, so a test can repeat them
 * exactly. Bytes and Read are the two halves of an archive round trip through memory. The
 * factories return transformers that have their parameters but have not yet learnt from a problem,
 * so callers initialise them first where that is needed.
 */
#pragma once
// Small problems and vectors of the transformer tests.

#include <ChiSquareFeaturesTransformer.h>
#include <FeaturesBinarizationTransformer.h>
#include <IdentityFeaturesTransformer.h>
#include <LinearClassifierFeaturesTransformer.h>
#include <MinMaxFeaturesTransformer.h>
#include <PolynomialFeaturesTransformer.h>
#include <RBFSamplerFeaturesTransformer.h>
#include <SequentalFeaturesTransfromer.h>

#include <KelpML/Classic/Problem.h>
#include <KelpML/Classic/Random.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace TransformerTestData {

using CElements = std::vector<std::pair<int, float>>;

inline KelpML::CSparseFloatVector Sparse(const CElements& elements)
{
	KelpML::CSparseFloatVector vector;
	for (const auto& [index, value] : elements) {
		vector.SetAt(index, value);
	}
	return vector;
}

// One vector per row, with its class.
inline LObj::CPtr<KelpML::CMemoryProblem> ProblemOf(int featureCount, int classCount,
                                                    const std::vector<std::pair<CElements, int>>& rows)
{
	// The class count is given apart from the rows, so a problem can have classes without vectors.
	// Every vector weighs 1.
	LObj::CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(featureCount, classCount));
	for (const auto& [elements, classIndex] : rows) {
		problem->Add(Sparse(elements), 1.0, classIndex);
	}
	return problem;
}

// Non-negative random features, every one stored; class c shifts feature c % featureCount up so
// that the classes can be told apart.
inline LObj::CPtr<KelpML::CMemoryProblem> RandomProblem(int count, int featureCount, int classCount,
                                                        unsigned seed)
{
	// One generator serves the whole problem and is drawn from row by row, so equal arguments give
	// an equal problem.
	KelpML::CRandom random(seed);
	LObj::CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(featureCount, classCount));
	for (int i = 0; i < count; i++) {
		// Classes take turns, which keeps them balanced: 60 vectors of 3 classes give 20 each.
		const int classIndex = i % classCount;
		KelpML::CSparseFloatVector vector;
		for (int f = 0; f < featureCount; f++) {
			// Unshifted values lie between about 0.1 and 1.1, shifted ones between 2.1 and 3.1, so
			// the ranges do not meet. With more classes than features some share a shifted
			// feature: of 4 features, classes 0 and 4 both shift feature 0.
			const double shift = f == classIndex % featureCount ? 2.0 : 0.0;
			// The 0.1 keeps a draw of 0 from giving a zero feature.
			vector.SetAt(f, static_cast<float>(0.1 + random.Uniform(0, 1) + shift));
		}
		problem->Add(vector, 1.0, classIndex);
	}
	return problem;
}

// The vector's values at 0 … count - 1.
inline std::vector<float> Values(const KelpML::CSparseFloatVector& vector, int count)
{
	std::vector<float> values;
	for (int i = 0; i < count; i++) {
		values.push_back(vector.GetValue(i));
	}
	return values;
}

// Shows which elements are stored, which Values cannot tell. The indexes are copied because the
// description only points into the vector.
inline std::vector<int> Indices(const KelpML::CSparseFloatVector& vector)
{
	const KelpML::CFloatVectorDesc desc = vector.GetDesc();
	return std::vector<int>(desc.Indexes, desc.Indexes + desc.Size);
}

// The bytes that the writer puts in an archive.
template <class Writer> LObj::CArray<unsigned char> Bytes(Writer&& write)
{
	// The archive is closed, and its scope ended, before the buffer is taken, so that nothing
	// written is still held back in the archive.
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		write(archive);
		archive.Close();
	}
	return file.GetBuffer();
}

// The file name turns up as a parameter of archive errors, and tests compare it, so it must not
// change alone. Bytes left over after the reader are not reported.
template <class Reader> void Read(const LObj::CArray<unsigned char>& bytes, Reader&& read)
{
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size(), L"test archive");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	read(archive);
}

// A transformer made by its registered name.
inline LObj::CPtr<Image::IFeaturesTransformer> Created(const wchar_t* name)
{
	return LObj::CheckedCast<Image::IFeaturesTransformer>(LObj::DoCreateObject(name));
}

inline LObj::CPtr<Image::CRBFSamplerFeaturesTransformer> RbfSampler(float scale, float gamma = 1.f)
{
	LObj::CPtr<Image::CRBFSamplerFeaturesTransformer> sampler(new Image::CRBFSamplerFeaturesTransformer);
	sampler->SetScale(scale);
	sampler->SetGamma(gamma);
	return sampler;
}

// Min-max, the RBF sampler and min-max again.
inline LObj::CPtr<Image::CSequentalFeaturesTransfromer> MinMaxRbfMinMax(float scale)
{
	// Two separate min-max objects are needed: the first learns the ranges of the raw features,
	// the second those of the sampler's output.
	return new Image::CSequentalFeaturesTransfromer({new Image::CMinMaxFeaturesTransformer,
	                                                 RbfSampler(scale).Ptr(),
	                                                 new Image::CMinMaxFeaturesTransformer});
}

// The default parameters with the L2 regulariser: every feature gets a weight.
inline KelpML::CLinear::CParams L2Params()
{
	// Works on a copy, so the shared defaults stay as they are. An L1 term can push weights to
	// exactly zero; with its coefficient at 0 that does not happen.
	KelpML::CLinear::CParams params = Image::defaultParams;
	params.L1Coeff = 0;
	return params;
}

// Every transformer of the family, fresh, with a name for the messages.
struct CNamedTransformer
{
	std::string Name;
	// Makes a new transformer per call, so what one test teaches it cannot reach another.
	std::function<LObj::CPtr<Image::IFeaturesTransformer>()> Create;
};

// Several entries are created by registered name, so these also depend on the registration. The
// names label messages only and are not the registered ones.
inline std::vector<CNamedTransformer> EveryTransformer()
{
	return {
	    {"identity",
	     [] { return LObj::CPtr<Image::IFeaturesTransformer>(new Image::CIdentityFeaturesTransformer); }},
	    {"polynomial", [] { return Created(L"Image.FT.PolynomialFeaturesTransformerClassName"); }},
	    {"min-max", [] { return Created(L"Image.FT.MinMaxFeaturesTransformerClassName"); }},
	    {"chi-square", [] { return Created(L"Image.FT.ChiSquareFeaturesTransformerClassName"); }},
	    {"binarisation", [] { return Created(L"Image.FT.FeaturesBinarizationTransformerClassName"); }},
	    {"linear",
	     [] {
		     LObj::CPtr<Image::CLinearClassifierFeaturesTransformer> linear(
		         new Image::CLinearClassifierFeaturesTransformer);
		     // Replaces the default parameters so that the inner classifier does not drop features
		     // through the L1 term.
		     linear->SetClassifierParams(L2Params());
		     return LObj::CPtr<Image::IFeaturesTransformer>(linear);
	     }},
	    {"rbf", [] { return LObj::CPtr<Image::IFeaturesTransformer>(RbfSampler(2.f)); }},
	    {"chain", [] { return LObj::CPtr<Image::IFeaturesTransformer>(MinMaxRbfMinMax(1.f)); }},
	};
}

} // namespace TransformerTestData

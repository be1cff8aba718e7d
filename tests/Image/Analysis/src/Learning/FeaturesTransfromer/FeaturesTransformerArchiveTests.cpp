/*
 * Checks the archive form of the feature transformers by writing them to bytes and reading them
 * back. Sound forms must give an object of the same class, state and output, both before and after
 * Initialize. Damaged forms are made either by overwriting bytes of a real form or by writing the
 * fields by hand, and reading them must raise the matching check error. The hand-written and
 * patched forms depend on the exact field order and widths, so a change of the format has to be
 * followed here.
 */
#include "TransformerTestData.h"

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cstdint>

using namespace Image;
using namespace TransformerTestData;
using LObj::CPtr;

namespace {

// A registered class that is no transformer.
class CForeignObject : public LObj::IObject
{
public:
	// Has no data of its own, so the bytes written for it carry nothing but the object itself.
	void Serialize(LObj::CArchive&) override {}
};

// Registration is what lets WriteObject store it, so the chain test fails on the object's type and
// not on an unknown class.
LOBJ_REGISTER_CLASS(CForeignObject, L"Test.FeaturesTransformer.ForeignObject");

// Between them the probes store each of the four features used below, and the empty one covers a
// vector of zeros.
const KelpML::CSparseFloatVector probes[] = {Sparse({{0, 0.5f}, {2, 1.5f}}), Sparse({{1, 3.f}, {3, 0.25f}}),
                                             Sparse({})};

void expectSameTransforms(const IFeaturesTransformer& expected, const IFeaturesTransformer& actual,
                          int outputCount)
{
	for (const KelpML::CSparseFloatVector& probe : probes) {
		// Compared exactly, with no tolerance: learned values must survive the archive bit for bit
		// as far as they affect the output.
		EXPECT_EQ(Values(actual.Transform(probe), outputCount),
		          Values(expected.Transform(probe), outputCount));
	}
}

// The object's own form with the given version first; `plain` for an int32 version.
LObj::CArray<unsigned char> withVersion(IFeaturesTransformer& transformer, int version, bool plain)
{
	LObj::CArray<unsigned char> bytes =
	    Bytes([&](LObj::CArchive& archive) { transformer.Serialize(archive); });
	const LObj::CArray<unsigned char> newer = Bytes([&](LObj::CArchive& archive) {
		if (plain) {
			archive << int32_t{version};
		} else {
			archive.WriteSmallValue(version);
		}
	});
	// Overwrites the leading bytes in place, which works only while the new version takes as many
	// bytes as the old one. Otherwise the fields after it would be damaged too.
	for (int i = 0; i < newer.Size(); i++) {
		bytes[i] = newer[i];
	}
	return bytes;
}

} // namespace

TEST(FeaturesTransformerArchiveTests, EveryTransformerReadsBackAndTransformsTheSame)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(40, 4, 2, 21);
	for (const CNamedTransformer& named : EveryTransformer()) {
		SCOPED_TRACE(named.Name);
		// The uninitialised round trip checks the parameters, the initialised one the learned
		// state as well.
		for (const bool initialize : {false, true}) {
			const CPtr<IFeaturesTransformer> transformer = named.Create();
			if (initialize) {
				transformer->Initialize(problem.Ptr());
			}
			CPtr<IFeaturesTransformer> loaded;
			if (named.Name == "identity") {
				// Not registered: it has its own form only.
				loaded = new CIdentityFeaturesTransformer;
				Read(Bytes([&](LObj::CArchive& archive) { transformer->Serialize(archive); }),
				     [&](LObj::CArchive& archive) { loaded->Serialize(archive); });
			} else {
				Read(Bytes([&](LObj::CArchive& archive) { archive.WriteObject(transformer.Ptr()); }),
				     [&](LObj::CArchive& archive) { loaded = archive.ReadObjectOf<IFeaturesTransformer>(); });
			}
			ASSERT_NE(loaded, nullptr);
			EXPECT_EQ(typeid(*loaded), typeid(*transformer));
			EXPECT_EQ(loaded->IsInitialized(), initialize);
			// Before Initialize the count is -1, so for that state the next check compares -1 with
			// -1.
			const int outputCount = transformer->GetOutputFeaturesCount(problem.Ptr());
			EXPECT_EQ(loaded->GetOutputFeaturesCount(problem.Ptr()), outputCount);
			if (initialize) {
				expectSameTransforms(*transformer, *loaded, outputCount);
			} else {
				// Parameters survive, the classifier parameters of the linear selection aside: both
				// learn the same.
				if (auto* linear = dynamic_cast<CLinearClassifierFeaturesTransformer*>(loaded.Ptr())) {
					// The archive does not bring these parameters back, so they are set again;
					// without this the two would train different classifiers and the comparison
					// below would fail.
					linear->SetClassifierParams(L2Params());
				}
				transformer->Initialize(problem.Ptr());
				loaded->Initialize(problem.Ptr());
				expectSameTransforms(*transformer, *loaded,
				                     transformer->GetOutputFeaturesCount(problem.Ptr()));
			}
		}
	}
}

TEST(FeaturesTransformerArchiveTests, NewerVersionsAreRefused)
{
	for (const CNamedTransformer& named : EveryTransformer()) {
		SCOPED_TRACE(named.Name);
		const CPtr<IFeaturesTransformer> transformer = named.Create();
		// These two start their form with an int32 version, the others with a small value, and the
		// patch must use the same encoding.
		const bool plain = named.Name == "identity" || named.Name == "polynomial";
		const CPtr<IFeaturesTransformer> target = named.Create();
		try {
			Read(withVersion(*transformer, 1, plain),
			     [&](LObj::CArchive& archive) { target->Serialize(archive); });
			// Reached only if the read raised nothing; an exception of another type is not caught
			// here and fails the test as well.
			ADD_FAILURE() << "version 1 was read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION));
			EXPECT_EQ(error.Param(0), L"test archive");
		}
	}
}

TEST(FeaturesTransformerArchiveTests, CorruptFormsAreBadArchives)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(40, 4, 2, 21);
	const auto expectBadArchive = [](const LObj::CArray<unsigned char>& bytes, IFeaturesTransformer& target) {
		try {
			Read(bytes, [&](LObj::CArchive& archive) { target.Serialize(archive); });
			ADD_FAILURE() << "read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << error.what();
		}
	};
	// The base block of an initialised transformer: version, flag, input and output counts.
	const auto initialisedBase = [](LObj::CArchive& archive, int inputCount, int outputCount) {
		// The first zero is the transformer's own version, the one that withVersion overwrites;
		// the base block starts with the second.
		archive.WriteSmallValue(0);
		archive.WriteSmallValue(0);
		archive << true << int32_t{inputCount} << int32_t{outputCount};
	};
	// The traces live in the scope of the whole test and add up, so a failure in a later block
	// lists the earlier titles too. The most recent one names the case.
	SCOPED_TRACE("foreign object in a chain");
	{
		CSequentalFeaturesTransfromer chain;
		expectBadArchive(Bytes([&](LObj::CArchive& archive) {
			                 initialisedBase(archive, 4, 4);
			                 archive.WriteCount(1);
			                 const CPtr<CForeignObject> foreign(new CForeignObject);
			                 // The object itself reads well, but the chain must refuse a member
			                 // that is no IFeaturesTransformer.
			                 archive.WriteObject(foreign.Ptr());
		                 }),
		                 chain);
	}
	SCOPED_TRACE("min-max pairs short of the input count");
	{
		CMinMaxFeaturesTransformer minMax;
		expectBadArchive(Bytes([&](LObj::CArchive& archive) {
			                 initialisedBase(archive, 4, 4);
			                 // One pair, 0 and 1, where four inputs need four pairs.
			                 archive.WriteCount(1);
			                 archive << 0.f << 1.f;
		                 }),
		                 minMax);
	}
	SCOPED_TRACE("selection of a feature past the input count");
	{
		CChiSquareFeaturesTransformer chiSquare;
		expectBadArchive(Bytes([&](LObj::CArchive& archive) {
			                 initialisedBase(archive, 4, 1);
			                 archive << 0.5f;
			                 // Four entries match the four inputs, so the length is right and only
			                 // the value 4 is wrong: valid indices run from 0 to 3.
			                 archive << LObj::CArray<int>{4, 0, 1, 2};
		                 }),
		                 chiSquare);
	}
	SCOPED_TRACE("sampler offsets short of the output count");
	{
		// Scale 1 on four features gives four outputs, hence four offsets.
		const CPtr<CRBFSamplerFeaturesTransformer> sampler = RbfSampler(1.f);
		sampler->Initialize(problem.Ptr());
		LObj::CArray<unsigned char> bytes =
		    Bytes([&](LObj::CArchive& archive) { sampler->Serialize(archive); });
		// The offsets close the form: 4 doubles after their count; drop the last one and shorten
		// the count.
		bytes.SetSize(bytes.Size() - 8);
		// After the cut the last 24 bytes are three offsets, and the byte just before them is
		// their count. Set to 3, the array reads well by itself but disagrees with the four
		// outputs stored earlier.
		bytes[bytes.Size() - 3 * 8 - 1] = 3;
		CRBFSamplerFeaturesTransformer target;
		expectBadArchive(bytes, target);
	}
}

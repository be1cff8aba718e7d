/*
 * Small models are trained, stored to bytes and read back, to pin down how the loader treats
 * sound, altered and cut records. The first test gathers stored models as samples, feeds mutations
 * of them to the loader, then checks for the trained models that a reload stores the same bytes,
 * while a raised version or a shortened record throws. The second test covers two damaged records
 * one at a time. Store and Load are the path in and out throughout.
 */
#include "ClassicTestData.h"

#include <KelpML/Classic/GradientBoostModels.h>
#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/OneVersusAll.h>
#include <KelpML/Classic/Svm.h>

#include <MutationFuzzer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KelpML;
using namespace ClassicTestData;
using LObj::CPtr;

// Every trained model kind: a newer version is refused, and so is every cut of its record.
TEST(ModelArchiveTests, NewerVersionsAndTruncatedRecords)
{
	const CPtr<CMemoryProblem> classes = Blobs(40, 3, 2, 51);
	CPtr<CMemoryRegressionProblem> values(new CMemoryRegressionProblem(2));
	// The regression set reuses the classification rows and takes the class index (0, 1 or 2) as
	// the target value.
	for (int i = 0; i < 40; i++) {
		values->Add(classes->GetMatrix().GetRow(i), 1, classes->GetClass(i));
	}
	CSvm::CParams svm;
	svm.KernelType = KT_RBF;
	// A polynomial kernel too, whose mutated degree or gamma overflows the decision.
	CSvm::CParams poly = svm;
	poly.KernelType = KT_Poly;
	poly.Degree = 3;
	CGradientBoost::CParams boost;
	boost.IterationsCount = 3;
	boost.MaxTreeDepth = 2;
	CLinear::CParams regression;
	regression.Function = EF_L2_Regression;
	boost.LossFunction = CGradientBoost::LF_L2;
	// The SVMs get two-class sets of their own, because training on three classes yields a
	// one-versus-all model instead of a single binary record.
	const std::vector<CPtr<LObj::IObject>> models = {
	    CSvm(svm).Train(*CPtr<CMemoryProblem>(Blobs(40, 2, 2, 52))).Ptr(),
	    CSvm(poly).Train(*CPtr<CMemoryProblem>(Blobs(40, 2, 2, 53))).Ptr(),
	    CGradientBoost(boost).Train(*classes).Ptr(),
	    CLinear(regression).TrainRegression(*values).Ptr(),
	    CGradientBoost(boost).TrainRegression(*values).Ptr(),
	};
	std::vector<std::string> samples;
	for (const CPtr<LObj::IObject>& model : models) {
		const LObj::CArray<unsigned char> bytes = Store(model);
		samples.emplace_back(bytes.begin(), bytes.end());
	}
	// The one-versus-all model joins only the mutation samples; the loop over models at the end
	// does not visit it.
	CLinear linear{CLinear::CParams()};
	const CPtr<LObj::IObject> threeClasses = COneVersusAll(linear).Train(*classes).Ptr();
	const LObj::CArray<unsigned char> perClass = Store(threeClasses);
	samples.emplace_back(perClass.begin(), perClass.end());
	// Mutated records, from a file and from a stream of unknown length (as a ZIP entry), raise
	// archive errors only, and never ask for more memory than their bytes justify.
	TestSupport::ExpectOnlyNamedErrors(
	    samples, 1500,
	    [&](const std::string& bytes) {
		    for (const bool stream : {false, true}) {
			    TestSupport::CUnknownLengthStream sequential(bytes);
			    LObj::CMemoryFile memory(bytes.data(), static_cast<int>(bytes.size()));
			    // The cast gives both branches of the conditional one pointer type; without it the
			    // two unrelated file classes would not compile here.
			    LObj::CArchive archive(stream ? static_cast<LObj::CBaseFile*>(&sequential) : &memory,
			                           LObj::CArchive::load);
			    CPtr<LObj::IObject> model;
			    SerializeModel(archive, model);
			    // What loads may be a regression model, which has no Classify. A classifier that
			    // survived the mutation must also be usable, so it decides one row.
			    const auto* classifier = dynamic_cast<const IModel*>(model.Ptr());
			    if (classifier != nullptr) {
				    CClassificationResult result;
				    classifier->Classify(classes->GetMatrix().GetRow(0), result);
			    }
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});

	for (const CPtr<LObj::IObject>& model : models) {
		const LObj::CString name = GetModelName(*model);
		ASSERT_FALSE(name.IsEmpty());
		const LObj::CArray<unsigned char> bytes = Store(model);
		EXPECT_EQ(Store(Load<LObj::IObject>(bytes)), bytes) << name;

		LObj::CArray<unsigned char> newer = bytes;
		// The version is the byte right after the 4-byte name length and the name; for a name of
		// 21 characters that is offset 25.
		newer[4 + name.Length()] = 1;
		try {
			Load<LObj::IObject>(newer);
			ADD_FAILURE() << name;
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION)) << name;
		}
		// Sizes run from 0 to one byte short of the whole record, so the empty record is tried and
		// the complete one is not.
		for (int size = 0; size < bytes.Size(); size++) {
			LObj::CArray<unsigned char> cut = bytes;
			cut.SetSize(size);
			EXPECT_THROW(Load<LObj::IObject>(cut), LObj::CException) << name << " " << size;
		}
	}
}

TEST(ModelArchiveTests, LyingCountsAndNonNumbersAreRefused)
{
	// A support-vector model claiming 2^31 - 1 vectors, from a stream of unknown length.
	const std::string svm =
	    TestSupport::FromHex("150000004b656c704d4c2e53766d42696e6172794d6f64656c0003000000010"
	                         "00000000000000000f03f0000000000000000ffffff7f");
	// Such a stream gives the reader no total size to hold the count against, so the refusal
	// cannot rest on the file length.
	TestSupport::CUnknownLengthStream stream(svm);
	LObj::CArchive archive(&stream, LObj::CArchive::load);
	CPtr<IModel> model;
	try {
		SerializeModel(archive, model);
		ADD_FAILURE() << "read a lying count";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
	}

	// A boosted model whose leaf is not a number.
	CRegressionTree tree;
	tree.Nodes.Add(CRegressionTreeNode{-1, 0, -1, -1, std::nan("")});
	LObj::CArray<LObj::CArray<CRegressionTree>> ensembles;
	ensembles.Add(LObj::CArray<CRegressionTree>{tree});
	// The model is built outside the try block, so the constructor has to accept the NaN leaf; the
	// archive error must come from the store and load below.
	const CPtr<LObj::IObject> boosted(new CGradientBoostModel(2, CGradientBoost::LF_Binomial, ensembles));
	try {
		Load<IModel>(Store(boosted));
		ADD_FAILURE() << "read a leaf that is no number";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
	}
}

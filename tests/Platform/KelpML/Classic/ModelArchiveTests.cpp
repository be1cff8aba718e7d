#include "ClassicTestData.h"

#include <KelpML/Classic/GradientBoostModels.h>
#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/Svm.h>

#include <gtest/gtest.h>

#include <vector>

using namespace KelpML;
using namespace ClassicTestData;
using LObj::CPtr;

// Every trained model kind: a newer version is refused, and so is every cut of its record.
TEST(ModelArchiveTests, NewerVersionsAndTruncatedRecords)
{
	const CPtr<CMemoryProblem> classes = Blobs(40, 3, 2, 51);
	CPtr<CMemoryRegressionProblem> values(new CMemoryRegressionProblem(2));
	for (int i = 0; i < 40; i++) {
		values->Add(classes->GetMatrix().GetRow(i), 1, classes->GetClass(i));
	}
	CSvm::CParams svm;
	svm.KernelType = KT_RBF;
	CGradientBoost::CParams boost;
	boost.IterationsCount = 3;
	boost.MaxTreeDepth = 2;
	CLinear::CParams regression;
	regression.Function = EF_L2_Regression;
	boost.LossFunction = CGradientBoost::LF_L2;
	const std::vector<CPtr<LObj::IObject>> models = {
	    CSvm(svm).Train(*CPtr<CMemoryProblem>(Blobs(40, 2, 2, 52))).Ptr(),
	    CGradientBoost(boost).Train(*classes).Ptr(),
	    CLinear(regression).TrainRegression(*values).Ptr(),
	    CGradientBoost(boost).TrainRegression(*values).Ptr(),
	};
	for (const CPtr<LObj::IObject>& model : models) {
		const LObj::CString name = GetModelName(*model);
		ASSERT_FALSE(name.IsEmpty());
		const LObj::CArray<unsigned char> bytes = Store(model);
		EXPECT_EQ(Store(Load<LObj::IObject>(bytes)), bytes) << name;

		LObj::CArray<unsigned char> newer = bytes;
		newer[4 + name.Length()] = 1;
		try {
			Load<LObj::IObject>(newer);
			ADD_FAILURE() << name;
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION)) << name;
		}
		for (int size = 0; size < bytes.Size(); size++) {
			LObj::CArray<unsigned char> cut = bytes;
			cut.SetSize(size);
			EXPECT_THROW(Load<LObj::IObject>(cut), LObj::CException) << name << " " << size;
		}
	}
}

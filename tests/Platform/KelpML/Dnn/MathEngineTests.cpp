/*
 * Checks single operations of the math engine on small inputs whose results can be worked out by
 * hand. The arithmetic tests wrap their numbers in blobs, pass the data of those blobs with
 * explicit sizes to the shared engine, and read a blob back as a vector to compare. Several calls
 * name the same blob as source and destination, so working in place is covered too. The last test
 * changes the pool limit of that shared engine and relies on nested scopes to put it back.
 */
#include "DnnTestTools.h"

using namespace KelpMLTests;
using KelpML::CDnnBlob;
using LObj::CPtr;

namespace {

CPtr<CDnnBlob> intVector(const std::vector<int>& values)
{
	const CPtr<CDnnBlob> blob =
	    CDnnBlob::CreateVector(Engine(), KelpML::CT_Int, static_cast<int>(values.size()));
	blob->CopyFrom(values.data());
	return blob;
}

CPtr<CDnnBlob> floatVector(const std::vector<float>& values)
{
	return BlobOf(MakeDesc({1, 1, 1, 1, 1, 1, static_cast<int>(values.size())}), values);
}

TEST(MathEngineTest, SparseMatrixTimesVector)
{
	// [[0, 5, 0], [7, 0, 8]] in compressed rows, times (1, 2, 3).
	const CPtr<CDnnBlob> rows = intVector({0, 1, 3});
	// Rows holds offsets into Columns and Values: row 0 owns entry 0, row 1 owns entries 1 and 2.
	// The products are 5 * 2 = 10 and 7 * 1 + 8 * 3 = 31.
	const CPtr<CDnnBlob> columns = intVector({1, 0, 2});
	const CPtr<CDnnBlob> values = floatVector({5, 7, 8});
	const CPtr<CDnnBlob> vector = floatVector({1, 2, 3});
	// Starts at -1, which neither sum gives, so an element left unwritten would show.
	const CPtr<CDnnBlob> result = floatVector({-1, -1});
	KelpML::CSparseMatrixDesc desc;
	desc.ElementCount = 3;
	// The descriptor refers to data of the blobs, which therefore have to outlive the calls that
	// use it.
	desc.Rows = rows->GetData<int>();
	desc.Columns = columns->GetData<int>();
	desc.Values = values->GetData<float>();
	Engine().MultiplySparseMatrixByMatrix(2, 3, 1, desc, vector->GetData<float>(), result->GetData<float>());
	EXPECT_EQ(ValuesOf(*result), (std::vector<float>{10, 31}));

	// A column outside the matrix is refused.
	const CPtr<CDnnBlob> badColumns = intVector({1, 0, 3});
	desc.Columns = badColumns->GetData<int>();
	EXPECT_THROW(Engine().MultiplySparseMatrixByMatrix(2, 3, 1, desc, vector->GetData<float>(),
	                                                   result->GetData<float>()),
	             LObj::CInternalError);
}

TEST(MathEngineTest, VectorOperations)
{
	const CPtr<CDnnBlob> matrix = floatVector({1, 2, 3, 4, 5, 6});
	const CPtr<CDnnBlob> row = floatVector({10, 20, 30});
	Engine().AddVectorToMatrixRows(1, matrix->GetData<float>(), matrix->GetData<float>(), 2, 3,
	                               row->GetData<float>());
	EXPECT_EQ(ValuesOf(*matrix), (std::vector<float>{11, 22, 33, 14, 25, 36}));

	// Overwrites the first two values of the second row, 14 and 25, with 10 and 20; the 36 after
	// them must stay.
	Engine().VectorCopy(matrix->GetData<float>() + 3, row->GetData<float>(), 2);
	Engine().VectorFill(matrix->GetData<float>(), -1.f, 1);
	EXPECT_EQ(ValuesOf(*matrix), (std::vector<float>{-1, 22, 33, 10, 20, 36}));

	// The exponential of 1000 is beyond a float, so the last two inputs check that the result
	// settles at 0 and 1.
	const CPtr<CDnnBlob> logits = floatVector({0, 2, -1000, 1000});
	Engine().VectorSigmoid(logits->GetData<float>(), logits->GetData<float>(), 4);
	ExpectClose(ValuesOf(*logits), {0.5, 1 / (1 + std::exp(-2.0)), 0, 1}, "sigmoid");

	// Rows of two shares each, one with values that would overflow exp unshifted.
	const CPtr<CDnnBlob> classes = floatVector({0, std::log(3.f), 1000, 1000});
	// The first row has exponentials 1 and 3, hence shares 1/4 and 3/4.
	Engine().MatrixSoftmaxByRows(classes->GetData<float>(), 2, 2, classes->GetData<float>());
	ExpectClose(ValuesOf(*classes), {0.25, 0.75, 0.5, 0.5}, "softmax");
}

TEST(MathEngineTest, OneAxisResampling)
{
	// Two objects of three samples with two values each, doubled along the axis.
	const CPtr<CDnnBlob> source = floatVector({0, 10, 1, 20, 3, 40, 5, 0, 5, 0, 5, 0});
	const CPtr<CDnnBlob> result = floatVector(std::vector<float>(24));
	Engine().LinearInterpolation(source->GetData<float>(), result->GetData<float>(), KelpML::IC_HalfPixel,
	                             KelpML::IR_None, 2, 3, 2, 2.f);
	// Half-pixel centres: result i reads (i + 0.5) / 2 - 0.5, clamped to [0, 2].
	ExpectClose(ValuesOf(*result),
	            {0, 10, 0.25, 12.5, 0.75, 17.5, 1.5, 25, 2.5, 35, 3, 40, 5, 0, 5, 0, 5, 0, 5, 0, 5, 0, 5, 0},
	            "linear");
	// Here result i reads i / 2 rounded down: 0, 0, 1, 1, 2, 2.
	Engine().LinearInterpolation(source->GetData<float>(), result->GetData<float>(), KelpML::IC_Asymmetric,
	                             KelpML::IR_Floor, 2, 3, 2, 2.f);
	const std::vector<float> nearest = ValuesOf(*result);
	EXPECT_EQ(std::vector<float>(nearest.begin(), nearest.begin() + 12),
	          (std::vector<float>{0, 10, 0, 10, 1, 20, 1, 20, 3, 40, 3, 40}));
}

TEST(MathEngineTest, PoolLimitSwitcherRestoresLimit)
{
	KelpML::IMathEngine& engine = Engine();
	ASSERT_EQ(engine.GetPoolBlobSizeLimit(), 0);
	{
		KelpML::CPoolBlobSizeLimitSwitcher cleanUp(engine, 2);
		EXPECT_EQ(engine.GetPoolBlobSizeLimit(), 2);
		{
			// Leaving this scope must bring back 2, the limit in force when it was entered, and
			// not the initial 0.
			KelpML::CPoolBlobSizeLimitSwitcher keep(engine, 0);
			EXPECT_EQ(engine.GetPoolBlobSizeLimit(), 0);
		}
		EXPECT_EQ(engine.GetPoolBlobSizeLimit(), 2);
	}
	EXPECT_EQ(engine.GetPoolBlobSizeLimit(), 0);
	// Buffers still come and go after the pool was emptied.
	const CPtr<CDnnBlob> blob = CDnnBlob::CreateVector(engine, KelpML::CT_Float, 100);
	blob->Fill(1.f);
	EXPECT_EQ(ValuesOf(*blob), std::vector<float>(100, 1.f));
}

} // namespace

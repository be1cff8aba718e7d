/*
 * Checks the store of named numeric options: setting and clearing them, reading them with a
 * default, and parsing assignments from text. The type of the default chooses the type of the
 * read, and integral reads are checked for range and fraction.
 */
#include <Dt/TaskOptions.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The options are shared by the whole process, so they are cleared on both sides of each test to
// keep values from leaking in or out.
class TaskOptionsTests : public testing::Test
{
protected:
	void SetUp() override { Dt::ClearOptions(); }
	void TearDown() override { Dt::ClearOptions(); }
};

} // namespace

TEST_F(TaskOptionsTests, UnsetOptionsGiveTheCallersDefaultAndSetOnesTheirValue)
{
	EXPECT_EQ(Dt::GetOption("WritingType.UnknownThreshold", 0.5f), 0.5f);
	EXPECT_EQ(Dt::GetOption("Count", 7), 7);
	Dt::SetOption("WritingType.UnknownThreshold", 0.25);
	Dt::SetOption("Count", 3);
	EXPECT_EQ(Dt::GetOption("WritingType.UnknownThreshold", 0.5f), 0.25f);
	EXPECT_EQ(Dt::GetOption("Count", 7), 3);
	// Names are case-sensitive and whole.
	EXPECT_EQ(Dt::GetOption("writingtype.unknownthreshold", 0.5), 0.5);
	// A leading part of a stored name does not match it.
	EXPECT_EQ(Dt::GetOption("WritingType", 0.5), 0.5);
	Dt::SetOption("Count", 4);
	EXPECT_EQ(Dt::GetOption("Count", 7), 4);
	Dt::ClearOptions();
	EXPECT_EQ(Dt::GetOption("Count", 7), 7);
}

TEST_F(TaskOptionsTests, AssignmentsSetOnlyWhenWellFormed)
{
	struct CCase
	{
		const char* Text;
		bool Accepted;
		double Value;
	};
	for (const CCase& test :
	     {CCase{"A=0.75", true, 0.75}, CCase{" A = -2e-1 ", true, -0.2}, CCase{"A=3", true, 3},
	      CCase{"A.B=1=2", false, 0}, CCase{"A", false, 0}, CCase{"=1", false, 0}, CCase{" =1", false, 0},
	      CCase{"A=", false, 0}, CCase{"A=x", false, 0}, CCase{"A=1x", false, 0}, CCase{"A=1 2", false, 0},
	      CCase{"A=inf", false, 0}, CCase{"A=nan", false, 0}, CCase{"A=1e999", false, 0}}) {
		// Without this, A from an earlier accepted case would still be found in a refused one.
		Dt::ClearOptions();
		EXPECT_EQ(Dt::SetOptionFromText(test.Text), test.Accepted) << test.Text;
		EXPECT_EQ(Dt::FindOption("A").has_value(), test.Accepted) << test.Text;
		// A refused text leaves A unset, so the default 0 comes back.
		EXPECT_EQ(Dt::GetOption("A", 0.0), test.Value) << test.Text;
	}
}

TEST_F(TaskOptionsTests, IntegralReadsRefuseValuesThatAreNoIntegerOfTheType)
{
	Dt::SetOption("Half", 2.5);
	EXPECT_THROW(Dt::GetOption("Half", 0), std::domain_error);
	EXPECT_EQ(Dt::GetOption("Half", 0.0), 2.5);
	Dt::SetOption("Large", 1e10);
	// 1e10 exceeds the largest int, 2147483647, but fits int64_t, so the same stored value is
	// readable below.
	EXPECT_THROW(Dt::GetOption("Large", 0), std::domain_error);
	EXPECT_EQ(Dt::GetOption("Large", int64_t{0}), int64_t{10000000000});
	Dt::SetOption("Negative", -1);
	EXPECT_THROW(Dt::GetOption("Negative", 0u), std::domain_error);
	EXPECT_EQ(Dt::GetOption("Negative", 0), -1);
	// The ends of the type: max is read, max + 1 (exact in double, as 2^63 is) refused.
	Dt::SetOption("IntMax", 2147483647.0);
	EXPECT_EQ(Dt::GetOption("IntMax", 0), 2147483647);
	Dt::SetOption("IntMaxPlusOne", 2147483648.0);
	EXPECT_THROW(Dt::GetOption("IntMaxPlusOne", 0), std::domain_error);
	// One past the largest int64_t, yet within uint64_t.
	Dt::SetOption("TwoToThe63", 9223372036854775808.0);
	EXPECT_THROW(Dt::GetOption("TwoToThe63", int64_t{0}), std::domain_error);
	EXPECT_EQ(Dt::GetOption("TwoToThe63", uint64_t{0}), uint64_t{1} << 63);
}

/*
 * Pins down the small value types behind word fragments: the fragment id, the quality number, the
 * key made from a set of letters, the base line cache built on such keys, and fragment copies. The
 * letters are bare objects without regions, since only their ids and identities matter here. Two
 * notions of sameness run through the tests: fragment ids come from the letters' RegionId values,
 * while set keys and the cache go by the letter objects themselves, and both ignore letter order.
 */
#include <BaseLinesCache.h>
#include <Quality.h>
#include <TextWordFragment.h>
#include <TextWordFragmentPropertiesCalculator.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace Image {
namespace {

using Cobalt::GeometryOld::CTwoDimensionalLine;
using LObj::CPtr;

CPtr<CTextLetter> makeLetter(int regionId = 0)
{
	CPtr<CTextLetter> letter(new CTextLetter);
	letter->RegionId = regionId;
	return letter;
}

// Keeps the letters in the order given and calculates nothing, so Id and the lines hold their
// defaults until a test sets them.
CPtr<CTextWordFragment> makeFragment(std::initializer_list<CPtr<CTextLetter>> letters)
{
	CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	for (const CPtr<CTextLetter>& letter : letters) {
		fragment->Letters.Add(CPtr<const CTextLetter>(letter.Ptr()));
	}
	return fragment;
}

struct CFragmentIdCase
{
	std::initializer_list<int> RegionIds;
	int Id;
};

TEST(TextWordFragmentTypesTests, FragmentIdHashesSortedRegionIds)
{
	// Ids are sorted first, then folded as hash * 33 + id, and the remainder by 65713 is taken at
	// the end. {3, 1, 2} becomes 1, then 1 * 33 + 2 = 35, then 35 * 33 + 3 = 1158.
	const CFragmentIdCase cases[] = {
	    {{1, 2}, 35},
	    {{2, 1}, 35},
	    {{3, 1, 2}, 1158},
	    {{70000}, 70000 % 65713},
	    // 2e9·33 + 2e9 wraps modulo 2^32 before the remainder.
	    {{2000000000, 2000000000}, 46230},
	};
	for (const CFragmentIdCase& testCase : cases) {
		CPtr<CTextWordFragment> fragment(new CTextWordFragment);
		for (const int regionId : testCase.RegionIds) {
			fragment->Letters.Add(CPtr<const CTextLetter>(makeLetter(regionId).Ptr()));
		}
		EXPECT_EQ(CTextWordFragmentPropertiesCalculator::calcFragmentId(fragment.Ptr()), testCase.Id);
	}
	EXPECT_THROW(CTextWordFragmentPropertiesCalculator::calcFragmentId(makeFragment({}).Ptr()),
	             LObj::CInternalError);

	// The letter with the larger RegionId goes first, so that the order of the merged letters and
	// the sorted order used by the id differ.
	const CPtr<CTextWordFragment> one =
	    CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(makeLetter(2).Ptr());
	const CPtr<CTextWordFragment> other =
	    CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(makeLetter(1).Ptr());
	const CPtr<CTextWordFragment> merged =
	    CTextWordFragmentPropertiesCalculator::MergeFragments(one.Ptr(), other.Ptr());
	EXPECT_EQ(one->Id, 2);
	ASSERT_EQ(merged->Letters.Size(), 2);
	EXPECT_EQ(merged->Letters[0], one->Letters[0]);
	EXPECT_EQ(merged->Letters[1], other->Letters[0]);
	// Merging keeps the argument order, letter 2 before letter 1, yet the id is 1 * 33 + 2 = 35,
	// as for any order.
	EXPECT_EQ(merged->Id, 35);
}

TEST(TextWordFragmentTypesTests, QualityArithmetic)
{
	const CQuality half(LObj::rational(1, 2));
	// The bar combines as 1 - (1 - a)(1 - b), so two halves give 0.75. It makes 1 absorbing and 0
	// neutral, which the loop below checks.
	EXPECT_EQ((half | half).ToDouble(), 0.75);
	EXPECT_EQ((half * half).ToDouble(), 0.25);
	for (const double value : {0.0, 0.3, 0.999, 1.0}) {
		const CQuality q(value);
		EXPECT_NEAR(q.ToDouble(), value, 1e-6);
		EXPECT_EQ((CQuality(1.0) | q).ToDouble(), 1.0);
		EXPECT_EQ((q | CQuality(1.0)).ToDouble(), 1.0);
		// Compared with the stored value and not with the original double, as the conversion may
		// lose up to the 1e-6 allowed above.
		EXPECT_EQ((CQuality(0.0) | q).ToDouble(), q.ToDouble());
	}
	// Denominators that leave 32 bits in products and in the combination stay in range.
	const CQuality fine(LObj::rational(999983, 1000003));
	const CQuality product = fine * fine * fine;
	EXPECT_NEAR(product.ToDouble(), fine.ToDouble() * fine.ToDouble() * fine.ToDouble(), 1e-9);
	EXPECT_NEAR((fine | product).ToDouble(), 1 - (1 - fine.ToDouble()) * (1 - product.ToDouble()), 1e-9);

	EXPECT_NEAR(LObj::max(CQuality(LObj::rational(1, 3)), CQuality(LObj::rational(1, 4))).ToDouble(),
	            0.3333333, 1e-6);
	EXPECT_NEAR(LObj::max(CQuality(0.25), CQuality(0.5)).ToDouble(), 0.5, 1e-6);

	// Values outside 0 to 1 are rejected, not clamped, even when they miss the range by as little
	// as 0.001.
	for (const double bad : {-0.1, 1.1, -1e-3}) {
		EXPECT_THROW(CQuality{bad}, LObj::CInternalError) << bad;
	}
	EXPECT_THROW(CQuality(LObj::rational(3, 2)), LObj::CInternalError);
	EXPECT_THROW(CQuality(LObj::rational(-1, 2)), LObj::CInternalError);
}

TEST(TextWordFragmentTypesTests, LetterSetKeysIgnoreOrder)
{
	// All four share RegionId 0, so keys that compared ids could not tell abc from abd.
	const CPtr<CTextLetter> a = makeLetter(), b = makeLetter(), c = makeLetter(), d = makeLetter();
	const CLettersHashTableKey abc(makeFragment({a, b, c}).Ptr());
	const CLettersHashTableKey cab(makeFragment({c, a, b}).Ptr());
	const CLettersHashTableKey ab(makeFragment({a, b}).Ptr());
	const CLettersHashTableKey abd(makeFragment({a, b, d}).Ptr());
	EXPECT_TRUE(abc == cab);
	EXPECT_EQ(abc.HashKey(), cab.HashKey());
	EXPECT_FALSE(abc == ab);
	// Compared both ways, because a test for mere containment would accept a subset on one side.
	EXPECT_FALSE(ab == abc);
	EXPECT_FALSE(abc == abd);
	EXPECT_EQ(CLettersHashTableKey().HashKey(), 0);

	// A copied letter is another letter.
	const CPtr<CTextLetter> copyOfA(new CTextLetter(*a));
	EXPECT_NE(copyOfA->GetIdentity(), a->GetIdentity());
	EXPECT_FALSE(CLettersHashTableKey(makeFragment({copyOfA}).Ptr()) ==
	             CLettersHashTableKey(makeFragment({a}).Ptr()));
	*copyOfA = *b;
	EXPECT_NE(copyOfA->GetIdentity(), b->GetIdentity());
}

TEST(TextWordFragmentTypesTests, CachedBaseLinesFollowTheCentralLineDirection)
{
	const CPtr<CTextLetter> a = makeLetter(), b = makeLetter();
	const CPtr<CTextWordFragment> fragment = makeFragment({a, b});
	// With b = 1 the line is y = -c: the centre lies at y = 10, the upper lines at 5 and 3, the
	// lower ones at 15 and 17.
	fragment->CentralLine = CTwoDimensionalLine(0, 1, -10);
	fragment->UpperBaseLine = CTwoDimensionalLine(0, 1, -5);
	fragment->UpperSupplBaseLine = CTwoDimensionalLine(0, 1, -3);
	fragment->LowerBaseLine = CTwoDimensionalLine(0, 1, -15);
	fragment->LowerSupplBaseLine = CTwoDimensionalLine(0, 1, -17);

	CPtr<CBaseLinesCache> cache(new CBaseLinesCache);
	EXPECT_THROW(cache->Set(fragment.Ptr()), LObj::CInternalError);
	fragment->AreBaseLinesFound = true;
	EXPECT_FALSE(cache->Has(fragment.Ptr()));
	EXPECT_THROW(cache->Get(fragment.Ptr()), LObj::CInternalError);
	cache->Set(fragment.Ptr());
	// The same letters in another order find the entry stored for the first fragment.
	const CPtr<CTextWordFragment> reversed = makeFragment({b, a});
	ASSERT_TRUE(cache->Has(reversed.Ptr()));

	CCachedBaseLines same = cache->Get(reversed.Ptr());
	same.CheckAndAdjustDirection(CTwoDimensionalLine(0, 1, -10));
	EXPECT_EQ(same.UpperBaseLine.c, -5);
	EXPECT_EQ(same.LowerSupplBaseLine.c, -17);

	CCachedBaseLines turned = cache->Get(reversed.Ptr());
	// The same line with its normal reversed. Every coefficient changes sign and upper and lower
	// swap, so the new upper line is the old lower one: (0, 1, -15) becomes (0, -1, 15).
	turned.CheckAndAdjustDirection(CTwoDimensionalLine(0, -1, 10));
	const auto expectLine = [](const CTwoDimensionalLine& line, double c) {
		EXPECT_EQ(line.a, 0);
		EXPECT_EQ(line.b, -1);
		EXPECT_EQ(line.c, c);
	};
	expectLine(turned.CentralLine, 10);
	expectLine(turned.UpperBaseLine, 15);
	expectLine(turned.UpperSupplBaseLine, 17);
	expectLine(turned.LowerBaseLine, 5);
	expectLine(turned.LowerSupplBaseLine, 3);

	// A shifted line, a perpendicular one, and the same line with doubled coefficients. The last
	// shows that the coefficients must match up to sign, not just describe the same line.
	for (const CTwoDimensionalLine& other :
	     {CTwoDimensionalLine(0, 1, -11), CTwoDimensionalLine(1, 0, -10), CTwoDimensionalLine(0, 2, -20)}) {
		CCachedBaseLines lines = cache->Get(fragment.Ptr());
		EXPECT_THROW(lines.CheckAndAdjustDirection(other), LObj::CInternalError);
	}
}

TEST(TextWordFragmentTypesTests, CopiesKeepEveryMember)
{
	const CPtr<CTextLetter> letter = makeLetter(7);
	const CPtr<CTextWordFragment> fragment = makeFragment({letter});
	fragment->SourceIndex = 4;
	fragment->Id = 9;
	fragment->MeanGap = 2.5;
	// Counted after the fragment took its reference, so the single extra one below belongs to the
	// copy, which shares the letter and does not clone it.
	const int references = letter->RefCount();
	const CPtr<CTextWordFragment> copy(new CTextWordFragment(*fragment));
	EXPECT_EQ(copy->SourceIndex, 4);
	EXPECT_EQ(copy->Id, 9);
	EXPECT_EQ(copy->MeanGap, 2.5);
	EXPECT_EQ(copy->Letters[0], fragment->Letters[0]);
	EXPECT_EQ(letter->RefCount(), references + 1);
	EXPECT_EQ(CTextWordFragment().SourceIndex, -1);
}

} // namespace
} // namespace Image

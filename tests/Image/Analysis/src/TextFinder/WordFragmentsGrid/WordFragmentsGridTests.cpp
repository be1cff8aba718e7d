/*
 * Checks a grid that files word fragments under the square cells their letters touch and finds the
 * fragments near a given one. A query widens the cells of its fragment by a margin derived from
 * the distance and gathers what is stored there, so closeness means a shared cell and not a
 * measured gap. A fragment has to be added before it can be queried or deleted, and the grid holds
 * a reference to it until deletion. Fragments are told apart by object, not by letters or id, and
 * answers come in a repeatable order.
 */
#include <WordFragmentsGrid.h>

#include <TestImages.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace Image {
namespace {

using LObj::CPoint;
using LObj::CPtr;
using LObj::CRect;

// A fragment of one letter per rect (an empty rect gives an empty region).
CPtr<CTextWordFragment> fragmentOf(std::initializer_list<CRect> rects, int id = 0)
{
	CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	for (const CRect& rect : rects) {
		const CPtr<IRegion> region = TestImages::EmptyRegion();
		// An empty rect skips SetRect and leaves the region as created, which gives a letter
		// without any area.
		if (!rect.IsRectEmpty()) {
			region->SetRect(rect);
		}
		fragment->Letters.Add(CPtr<const CTextLetter>(new CTextLetter(region.Ptr(), true)));
	}
	fragment->Id = id;
	return fragment;
}

// Copies the cells into a vector so that whole lists can be compared, order included.
std::vector<CPoint> cellsOf(const CWordFragmentsGrid& grid, const CTextWordFragment* fragment, int margin)
{
	LObj::CArray<CPoint> cells;
	grid.getIntersectionCells(fragment, margin, cells);
	return std::vector<CPoint>(cells.begin(), cells.end());
}

std::vector<const CTextWordFragment*> closeTo(const CWordFragmentsGrid& grid,
                                              const CTextWordFragment* fragment, double distance)
{
	LObj::CArray<const CTextWordFragment*> found;
	grid.GetClosebyFragments(fragment, distance, found);
	return std::vector<const CTextWordFragment*>(found.begin(), found.end());
}

TEST(WordFragmentsGridTests, FootprintsUseFloorDivision)
{
	const CPtr<CWordFragmentsGrid> grid(new CWordFragmentsGrid(30));
	const CPtr<CTextWordFragment> straddling = fragmentOf({{29, 0, 31, 10}});
	// Right and bottom bounds are exclusive: the letter covers x = 29 and 30, the last of column 0
	// and the first of column 1.
	EXPECT_EQ(cellsOf(*grid, straddling.Ptr(), 0), (std::vector<CPoint>{{0, 0}, {1, 0}}));
	// The margin stretches y to -1, which adds row -1; x now runs from 28 to 31 and stays in the
	// same two columns.
	EXPECT_EQ(cellsOf(*grid, straddling.Ptr(), 1), (std::vector<CPoint>{{0, -1}, {1, -1}, {0, 0}, {1, 0}}));
	EXPECT_EQ(cellsOf(*grid, fragmentOf({{-5, 0, -1, 5}}).Ptr(), 0), (std::vector<CPoint>{{-1, 0}}));
	// One pixel at (-31, -61). Division by 30 rounded down gives (-2, -3), where truncation would
	// give (-1, -2).
	EXPECT_EQ(cellsOf(*grid, fragmentOf({{-31, -61, -30, -60}}).Ptr(), 0), (std::vector<CPoint>{{-2, -3}}));
	// Letters sharing cells give each cell once, by row and then column.
	EXPECT_EQ(cellsOf(*grid, fragmentOf({{65, 35, 70, 40}, {5, 5, 10, 10}, {62, 32, 64, 34}}).Ptr(), 0),
	          (std::vector<CPoint>{{0, 0}, {2, 1}}));
	// Without letters there is nothing to widen, so even a margin gives no cells.
	EXPECT_TRUE(cellsOf(*grid, fragmentOf({}).Ptr(), 3).empty());
	EXPECT_TRUE(cellsOf(*grid, fragmentOf({{0, 0, 0, 0}}).Ptr(), 0).empty());
	EXPECT_THROW(cellsOf(*grid, straddling.Ptr(), -1), LObj::CInternalError);
	EXPECT_THROW(CWordFragmentsGrid(0), LObj::CInternalError);
}

TEST(WordFragmentsGridTests, MarginIsTheDistanceRoundedUp)
{
	// The query ends at x = 28; the other lies in column 1 from x = 31.
	struct CCase
	{
		double Distance;
		bool Found;
	};
	// A margin of 1 takes the query to x = 29, still column 0, and 2 takes it to 30, in column 1.
	// So 1.01, rounded up to 2, finds the other fragment, while 0.2 and 1.0 both give 1 and do
	// not. -0.5 rounds up to zero and is accepted, unlike -1 below.
	const CCase cases[] = {{-0.5, false}, {0, false}, {0.2, false}, {1.0, false}, {1.01, true}, {2.0, true}};
	const CPtr<CWordFragmentsGrid> grid(new CWordFragmentsGrid(30));
	const CPtr<CTextWordFragment> query = fragmentOf({{0, 0, 29, 10}});
	const CPtr<CTextWordFragment> other = fragmentOf({{31, 0, 35, 5}});
	grid->AddWordFragment(query.Ptr());
	grid->AddWordFragment(other.Ptr());
	for (const CCase& testCase : cases) {
		EXPECT_EQ(closeTo(*grid, query.Ptr(), testCase.Distance).size(), testCase.Found ? 1u : 0u)
		    << testCase.Distance;
	}
	EXPECT_EQ(cellsOf(*grid, query.Ptr(), 2).back(), CPoint(1, 0));
	EXPECT_THROW(closeTo(*grid, query.Ptr(), -1), LObj::CInternalError);
}

TEST(WordFragmentsGridTests, QueriesAddAndDelete)
{
	const CPtr<CWordFragmentsGrid> grid(new CWordFragmentsGrid(30));
	const CPtr<CTextWordFragment> query = fragmentOf({{0, 0, 50, 50}}, 1);
	// Shares four cells with the query through two letters: reported once.
	const CPtr<CTextWordFragment> wide = fragmentOf({{0, 0, 40, 10}, {5, 35, 45, 40}}, 2);
	// Lies in cell (3, 3), out of reach of the query, which covers columns and rows 0 and 1.
	const CPtr<CTextWordFragment> far = fragmentOf({{100, 100, 110, 110}}, 3);
	// The same letters as the wide one under another identity (and the same id).
	CPtr<CTextWordFragment> twin(new CTextWordFragment(*wide));
	const CPtr<CTextWordFragment> lettersless = fragmentOf({}, 4);
	const CPtr<CTextWordFragment> near = fragmentOf({{20, 20, 25, 25}}, 5);
	for (const CTextWordFragment* fragment :
	     {query.Ptr(), wide.Ptr(), far.Ptr(), twin.Ptr(), lettersless.Ptr(), near.Ptr()}) {
		grid->AddWordFragment(fragment);
	}
	EXPECT_THROW(grid->AddWordFragment(wide.Ptr()), LObj::CInternalError);
	// The query itself is left out of its own answer.
	EXPECT_EQ(closeTo(*grid, query.Ptr(), 1),
	          (std::vector<const CTextWordFragment*>{wide.Ptr(), twin.Ptr(), near.Ptr()}));
	// A fragment without cells finds nothing at any distance, but it has been added, so the query
	// does not throw.
	EXPECT_EQ(closeTo(*grid, lettersless.Ptr(), 100), (std::vector<const CTextWordFragment*>{}));
	EXPECT_EQ(closeTo(*grid, far.Ptr(), 0), (std::vector<const CTextWordFragment*>{}));

	// Compared with the count before, so other holders of the fragment do not matter.
	const int references = wide->RefCount();
	grid->DeleteFragment(wide.Ptr());
	EXPECT_EQ(wide->RefCount(), references - 1);
	EXPECT_FALSE(grid->HasFragment(wide.Ptr()));
	EXPECT_TRUE(grid->HasFragment(twin.Ptr()));
	EXPECT_EQ(closeTo(*grid, query.Ptr(), 1),
	          (std::vector<const CTextWordFragment*>{twin.Ptr(), near.Ptr()}));
	EXPECT_THROW(grid->DeleteFragment(wide.Ptr()), LObj::CInternalError);
	// Once deleted, a fragment can no longer serve as the query either.
	EXPECT_THROW(closeTo(*grid, wide.Ptr(), 1), LObj::CInternalError);
	grid->DeleteFragment(lettersless.Ptr());
	grid->AddWordFragment(wide.Ptr());
	// Added again, it comes after the others of its cells, the near one included.
	EXPECT_EQ(closeTo(*grid, query.Ptr(), 1),
	          (std::vector<const CTextWordFragment*>{twin.Ptr(), near.Ptr(), wide.Ptr()}));
}

TEST(WordFragmentsGridTests, QueryOrdersRepeat)
{
	// The same layout built twice from new letters (at other addresses) answers in the same order.
	const auto run = [] {
		LObj::CArray<CPtr<CTextWordFragment>> fragments;
		const CPtr<CWordFragmentsGrid> grid(new CWordFragmentsGrid(30));
		for (int i = 0; i < 40; i++) {
			const int x = (i * 37) % 200;
			const int y = (i * 53) % 150;
			// Ids repeat every seven fragments, so they cannot settle the order of the answers.
			fragments.Add(fragmentOf({{x, y, x + 12, y + 9}}, i % 7));
			grid->AddWordFragment(fragments.Last().Ptr());
		}
		std::vector<std::vector<int>> answers;
		for (const CPtr<CTextWordFragment>& fragment : fragments) {
			std::vector<int> answer;
			for (const CTextWordFragment* found : closeTo(*grid, fragment.Ptr(), 25)) {
				// Pointers differ between the two runs, so each is turned into its index in the
				// layout.
				for (int j = 0; j < fragments.Size(); j++) {
					if (fragments[j] == found) {
						answer.push_back(j);
					}
				}
			}
			answers.push_back(answer);
		}
		return answers;
	};
	const std::vector<std::vector<int>> first = run();
	// Kept alive during the second run to occupy memory the first one freed, so that the new
	// fragments are likely to land at other addresses.
	std::vector<CPtr<CTextLetter>> spacers;
	for (int i = 0; i < 97; i++) {
		spacers.emplace_back(new CTextLetter);
	}
	EXPECT_EQ(run(), first);
	// Guards against two runs that agree only because they found nothing: 40 fragments must have
	// more than one neighbour on average.
	size_t total = 0;
	for (const std::vector<int>& answer : first) {
		total += answer.size();
	}
	EXPECT_GT(total, 40u);
}

} // namespace
} // namespace Image

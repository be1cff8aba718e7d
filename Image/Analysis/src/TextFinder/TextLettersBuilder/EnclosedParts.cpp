// Letters made of several parts: the merged letter itself, and the parts that lie inside a letter's
// convex hull joined to it.

#include "LettersBuilder.h"

#include <RegionConvexHull.h>
#include <TextOnNaturalScenesFinderParams.h>
#include <TextWordFragmentPropertiesCalculator.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

// Letters are vertices of a graph, and an edge links a text-like letter to each part within its
// hull. Every connected component then yields one output letter, so containment chains: if A holds
// B and B holds C, all three merge. The result is emptied first and must therefore not be the
// input array.
void CLettersBuilder::CollectEnclosedParts(const LObj::CArray<LObj::CPtr<CTextLetter>>& letters,
                                           LObj::CArray<LObj::CPtr<CTextLetter>>& result)
{
	result.DeleteAll();
	if (letters.IsEmpty()) {
		return;
	}
	// The graph and the map hold plain pointers; the input array keeps the letters alive during
	// the call.
	LObj::CArray<const CTextLetter*> vertexLetters;
	LObj::CMap<const CTextLetter*, int> letterIndices;
	LObj::CPtr<CWordFragmentsGrid> grid(
	    new CWordFragmentsGrid(CTextOnNaturalScenesInternalParams::GetGridCellSize()));
	for (int i = 0; i < letters.Size(); i++) {
		vertexLetters.Add(letters[i].Ptr());
		letterIndices.Set(letters[i].Ptr(), i);
		// Each fragment holds exactly one letter, which is why Letters[0] stands for the whole
		// fragment below.
		grid->AddWordFragment(
		    CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(letters[i].Ptr()).Ptr());
	}
	const LObj::CPtr<CUndirectedWeightedLettersGraph> graph(new CUndirectedWeightedLettersGraph());
	graph->SetVertices(vertexLetters, false);

	LObj::CArray<const CTextWordFragment*> closeby;
	LObj::CArray<const CTextLetter*> candidates;
	for (const LObj::CPtr<const CTextWordFragment>& fragment : grid->GetFragments()) {
		const CTextLetter* letter = fragment->Letters[0].Ptr();
		// Only the enclosing letter must be text-like; a part of any class may be joined to it.
		if (letter->Class != LC_Text && letter->Class != LC_PossiblyText) {
			continue;
		}
		const LObj::CRect rect = letter->Region->GetBoundingRect();
		grid->GetClosebyFragments(fragment.Ptr(), 0, closeby);
		candidates.DeleteAll();
		for (const CTextWordFragment* other : closeby) {
			const CTextLetter* part = other->Letters[0].Ptr();
			// A cheap first test: whatever lies in the hull also lies in this rectangle, so no
			// part is lost, and the hull is built only for letters with candidates.
			if (part->Region->LiesInRect(rect)) {
				candidates.Add(part);
			}
		}
		if (candidates.IsEmpty()) {
			continue;
		}
		const LObj::CPtr<IRegion> hull = BuildRegionConvexHull(letter->Region.Ptr());
		for (const CTextLetter* part : candidates) {
			if (hull->Contains(part->Region.Ptr())) {
				const int* index = letterIndices.Lookup(part);
				LOBJ_CHECK(index != nullptr);
				graph->AddEdge(letterIndices.Get(letter), *index, 1.0, GES_Active);
			}
		}
	}

	LObj::CArray<LObj::CPtr<CUndirectedWeightedLettersGraph>> components;
	graph->FindConnectedComponents(components, false);
	LObj::CArray<const CTextLetter*> parts;
	for (const LObj::CPtr<CUndirectedWeightedLettersGraph>& component : components) {
		// A letter joined to nothing is passed on as the same object, not a copy.
		if (component->GetNumberOfVertices() == 1) {
			result.Add(letters[letterIndices.Get(component->GetVertexLetter(0))]);
			continue;
		}
		parts.DeleteAll();
		for (int v = 0; v < component->GetNumberOfVertices(); v++) {
			parts.Add(component->GetVertexLetter(v));
		}
		result.Add(buildMergedLetter(parts));
	}
}

// The first part supplies the polarity, region id and classification source of the merged letter,
// so the order of parts matters for these.
LObj::CPtr<CTextLetter> CLettersBuilder::buildMergedLetter(const LObj::CArray<const CTextLetter*>& parts)
{
	LOBJ_CHECK(parts.Size() >= 2);
	const LObj::CPtr<IRegion> region = newRegion();
	for (const CTextLetter* part : parts) {
		region->Union(part->Region.Ptr());
	}
	LObj::CPtr<CTextLetter> letter(new CTextLetter(region.Ptr(), parts[0]->IsDark));
	letter->RegionId = parts[0]->RegionId;
	letter->ClassificationSource = parts[0]->ClassificationSource;
	// One LC_Text part is enough to raise the whole letter to LC_Text in the loop below.
	letter->Class = LC_PossiblyText;
	// Starting from -1 keeps the value at -1 when no part has a larger one.
	letter->StrokeWidth = -1;
	letter->StrokeWidthDeviation = -1;
	double graySum = 0;
	double grayArea = 0;
	double contrast = 0;
	for (const CTextLetter* part : parts) {
		letter->StrokeWidth = std::max(letter->StrokeWidth, part->StrokeWidth);
		letter->StrokeWidthDeviation = std::max(letter->StrokeWidthDeviation, part->StrokeWidthDeviation);
		// A negative gray level means unknown; such a part adds neither to the sum nor to the
		// area. Levels 100 over 300 pixels and 200 over 100 pixels give 50000 / 400 = 125.
		if (part->MeanGrayLevel >= 0) {
			const double area = static_cast<double>(part->Region->GetArea());
			graySum += part->MeanGrayLevel * area;
			grayArea += area;
			LOBJ_CHECK(part->Contrast >= 0);
			contrast = std::max(contrast, part->Contrast);
		}
		if (part->Class == LC_Text) {
			letter->Class = LC_Text;
		}
	}
	// With no known gray level both values are marked unknown with -1.
	letter->MeanGrayLevel = grayArea > 0 ? graySum / grayArea : -1;
	letter->Contrast = grayArea > 0 ? contrast : -1;
	CTextWordFragmentPropertiesCalculator::SetLetterSupplimentaryData(letter.Ptr());
	return letter;
}

} // namespace Image

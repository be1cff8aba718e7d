#pragma once
// Small steps that several stages of the words builder share.

#include <UndirectedWeightedLettersGraph.h>

#include <Image/Region.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image::WordsBuilderHelpers {

// An empty region of the engine.
inline LObj::CPtr<IRegion> NewRegion()
{
	const LObj::CPtr<IRegion> region =
	    LObj::CheckedCast<IRegion>(LObj::DoCreateObject(L"Image.Region", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(region != nullptr);
	return region;
}

// The edge leaves the graph.
inline void DeleteEdge(CWeightedGraphEdge* edge)
{
	edge->Status = GES_Deleted;
	edge->Weight = 0;
}

} // namespace Image::WordsBuilderHelpers

/*
 * Holds the rules a training configuration must meet and makes the copy a run works from.
 */
#include "TrainerConfig.h"

#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CTrainerConfig, L"Image.Analysis.IDReader.DocumentReaderTrainerConfig");

void CTrainerConfig::SetMainLog(LObj::CTextStream* log)
{
	LOBJ_CHECK(log != nullptr);
	mainLog = log;
}

bool CTrainerConfig::IsCorrect() const
{
	// Read as unsigned, a negative kind is past every known one.
	const unsigned kind = static_cast<unsigned>(classifierType);
	// With tuning off this term is true for every kind, and only the HC_Naive bound below limits
	// it.
	const bool tunesBoostingOnly = !tuneClassifierParams || kind <= HC_OneVersusAllGradientBoosting;
	const bool hasSource = trainOnCropMarkup || trainOnCropResult || trainOnAugmentedCropMarkup;
	return tunesBoostingOnly && mainLog != nullptr && kind <= HC_Naive && hasSource;
}

LObj::CPtr<IDocumentReaderTrainerConfig> CTrainerConfig::Duplicate() const
{
	// The copy holds the same raw stream pointers, so both logs must outlive it too.
	return LObj::CPtr<IDocumentReaderTrainerConfig>(new CTrainerConfig(*this));
}

} // namespace Image::IDReader

#pragma once
// The one-versus-all trainer: one two-class model per class, trained by the inner trainer on the
// problem with that class as class 1 and every other class as class 0, in class order.

#include <KelpML/Classic/TrainingModel.h>

#include <LObj/TextStream.h>

namespace KelpML {

class COneVersusAll : public ITrainingModel
{
public:
	// The inner trainer is not owned and must outlive this one.
	explicit COneVersusAll(ITrainingModel& inner) : inner(inner) {}

	// Writes a line per class trained; null for none.
	void SetLog(LObj::CTextStream* newLog) { log = newLog; }

	// A COneVersusAllModel; a problem of fewer than two classes is the internal error, and so is an
	// inner model that is not of two classes.
	LObj::CPtr<IModel> Train(const IProblem& problem) override;

private:
	ITrainingModel& inner;
	LObj::CTextStream* log = nullptr;
};

} // namespace KelpML

#pragma once
// The candidate trainers of a classification task: a default trainer and the grid of alternatives
// that a cross-validated search tries.

#include <KelpML/Classic/TrainingModel.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class ICrossValidationModels : public virtual LObj::IObject
{
public:
	// A new untrained trainer; the caller owns it.
	virtual KelpML::ITrainingModel* GetDefaultModel() const = 0;
	// Appends the grid's new trainers in grid order.
	virtual void GetGridSearchModels(LObj::CPointerArray<KelpML::ITrainingModel>& models) const = 0;
	// The trainers are two-class ones that need a one-versus-all wrapper for more classes.
	virtual bool IsTraningModelBinary() const = 0;
};

} // namespace Image

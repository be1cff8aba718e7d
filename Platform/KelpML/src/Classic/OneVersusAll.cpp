/*
 * Trains one two-class model per class and joins them into a single classifier. An inner trainer
 * that can handle all classes itself gets the whole problem at once; any other is run on a
 * two-class view for each class in turn.
 */
#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/OneVersusAll.h>

#include "ProblemViews.h"

namespace KelpML {

LObj::CPtr<IModel> COneVersusAll::Train(const IProblem& problem)
{
	const int classCount = problem.GetClassCount();
	LOBJ_CHECK(classCount >= 2);
	LObj::CArray<LObj::CPtr<IModel>> models;
	if (auto* eachClass = dynamic_cast<IOneVersusAllTraining*>(&inner)) {
		models = eachClass->TrainEachClass(problem, log);
		// Model i must belong to class i, since the joined model identifies classes by position.
		LOBJ_CHECK(models.Size() == classCount);
		return new COneVersusAllModel(std::move(models));
	}
	for (int classIndex = 0; classIndex < classCount; classIndex++) {
		if (log != nullptr) {
			*log << "One versus all: class " << int32_t{classIndex} << "\r\n";
		}
		const LObj::CPtr<CBinaryClassProblem> binary(new CBinaryClassProblem(problem, classIndex));
		LObj::CPtr<IModel> model = inner.Train(*binary);
		LOBJ_CHECK(model != nullptr && model->GetClassCount() == 2);
		models.Add(model);
	}
	return new COneVersusAllModel(std::move(models));
}

} // namespace KelpML

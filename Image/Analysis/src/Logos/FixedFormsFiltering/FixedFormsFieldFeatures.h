#pragma once
// The template features of the field filter: made by its ExtractFeatures and LoadFeatures, not
// created by name.

#include <Image/FixedForms.h>

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Values.h>

#include <utility>

namespace Image {

class CFixedFormsFieldFeatures : public IFixedFormsFieldFeature
{
public:
	// Empty, to be loaded.
	CFixedFormsFieldFeatures() = default;
	CFixedFormsFieldFeatures(KelpML::CFloatVector features, const LObj::CSize& fieldSize)
	    : features(std::move(features)), fieldSize(fieldSize)
	{
	}

	KelpML::CFloatVector GetFeatures() const override { return features; }
	LObj::CSize GetFieldSize() const override { return fieldSize; }

	// Version 0, the feature vector in the learning library's form, the field's int32 width and
	// height; a refused archive changes nothing.
	void Serialize(LObj::CArchive& archive) override;

private:
	KelpML::CFloatVector features;
	LObj::CSize fieldSize;
};

} // namespace Image

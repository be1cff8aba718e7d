#pragma once
// The fixed-form filters: they take the printed form (boxes, combs of cells, lines to write on) out
// of the image of a filled form field and return what was filled in, at the field's own size and
// resolution. The field filter ("Image.Analysis.FixedFormsFieldFiltering") compares the field with
// a blank template or with template features stored once; the variations filter
// ("Image.Analysis.FixedForms.VariationsFiltering") compares it with other filled images of the same
// field. Both run networks of the patterns folders and keep nothing between calls.

#include <Image/Image.h>

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// Features of blank templates: the mean of their feature grids and the field size they were taken
// at. Immutable once made or loaded.
class IFixedFormsFieldFeature : public virtual LObj::IObject
{
public:
	virtual KelpML::CFloatVector GetFeatures() const = 0;
	// The size every filled field is stretched to before it is filtered against these features.
	virtual LObj::CSize GetFieldSize() const = 0;
	void Serialize(LObj::CArchive& archive) override = 0;
};

class IFixedFormsFieldFiltering : public virtual LObj::IObject
{
public:
	// The field's filled-in content against a blank template of the same field (of any size): a
	// colour image of the field's size and resolution, white where the form was.
	virtual LObj::CPtr<IImage> FilterField(const IImage* field, const IImage* templ) const = 0;
	// The same against stored template features: a gray image of the field's size and resolution.
	virtual LObj::CPtr<IImage>
	FilterField(const IImage* field, const LObj::CPtr<const IFixedFormsFieldFeature>& features) const = 0;
	// The features of one or more blank templates of one field.
	virtual LObj::CPtr<IFixedFormsFieldFeature>
	ExtractFeatures(const LObj::CArray<LObj::CPtr<const IImage>>& templates) const = 0;
	// Features from a loading archive, and into a storing one.
	virtual LObj::CPtr<IFixedFormsFieldFeature> LoadFeatures(LObj::CArchive& archive) const = 0;
	virtual void SaveFeatures(LObj::CArchive& archive,
	                          const LObj::CPtr<const IFixedFormsFieldFeature>& features) const = 0;
};

class IFixedFormsVariationsFiltering : public virtual LObj::IObject
{
public:
	// Element 0 is the target field, the others its variations, all of one size (as many images as
	// the network takes): the target's filled-in content as a colour image of its size and resolution.
	virtual LObj::CPtr<IImage> FilterField(const LObj::CArray<LObj::CPtr<const IImage>>& images) const = 0;
};

} // namespace Image

#pragma once
// Where a field lies on its page, learnt from the marked locations of training samples: two heat maps
// over a 50 x 50 grid of the page normalised to [0, 1] (how often this field and the page's other
// fields covered each cell) and the convex hull of the field's locations. A hypothesis is measured
// against them by the six values of CHypothesisQuality.

#include <FieldHypotheses.h>
#include <IDDocumentModel.h>
#include <IDReaderContext.h>

#include <Cobalt.Geometry.Polygon.h>

#include <LObj/Array.h>

namespace Image::IDReader::LocationProcessor {

// The field's hull and both heat maps, from this field's locations (`own`) and those of every other
// field of its page (`others`), all in normalised page coordinates; the page has `fieldsOnPage`
// fields. Empty arrays leave zero heat maps and an empty hull.
void TrainField(const LObj::CArray<Cobalt::Geometry::CFPolygon>& own,
                const LObj::CArray<Cobalt::Geometry::CFPolygon>& others, int fieldsOnPage,
                CFieldModel* field);

// Each cell gets min(1, c x weight / n): c of the n polygons cover its centre column at its row.
void buildHeatmap(CFieldModel::CHeatmap& heatmap, const LObj::CArray<Cobalt::Geometry::CFPolygon>& polygons,
                  float weight);

// The fit of the hypothesis's quadrangle, normalised by its page image's size, to the field's
// location model; six zeros for a hypothesis on another page than the field's. The hypothesis must
// lie on a page of the context's current image.
CHypothesisQuality GetQualityByQuadrangle(const CFieldModel* field, const IFieldHypothesis* hypothesis,
                                          const CContext* context);

} // namespace Image::IDReader::LocationProcessor

/*
 * Turns the raw output maps of the network into words. The constructor copies each blob into
 * layerData and its dimensions into shapes, so a Process call works from these copies and can be
 * repeated with other thresholds. Process stores the thresholds, numbers the cells that pass as
 * graph vertices, joins them by link scores, and builds one word from each connected component.
 * The tables vertexOfCell and cellOfVertex are inverse to each other and are rebuilt together on
 * each run.
 */
#include "SegLinksPostProcess.h"

#include "SegLinksUtils.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

// Channels of a cell.
const int segmentChannel = 0;
// Two channels, x then y; the size channels are likewise width then height.
const int offsetChannel = 2;
const int sizeChannel = 4;
const int angleChannel = 6;
// Eight neighbours with two logits each take channels 7 to 22.
const int withinLinksChannel = 7;
const int crossLinksChannel = 23;
// The first layer has no cross links, so its class logits start where crossLinksChannel lies in
// the other layers.
const int firstLayerChannels = 23;
// Four children with two logits each follow channel 23, and 23 + 8 = 31.
const int otherLayersChannels = 31;

} // namespace

// Clockwise from the upper left neighbour, with y pointing down. The order is that of the link
// channels, and inverseLinkIndices depends on it too.
const int CSegLinkPostProcess::withinLayerLinksDxy[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                                            {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
// The opposite of direction k is (k + 4) mod 8: k = 3 is the right neighbour (1, 0), and entry 7
// is the left one (-1, 0).
const int CSegLinkPostProcess::inverseLinkIndices[8] = {4, 5, 6, 7, 0, 1, 2, 3};
const int CSegLinkPostProcess::crossLayerLinksDxy[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// The strides must be set before the body runs, because initializeFromBlobs checks the blobs
// against them.
CSegLinkPostProcess::CSegLinkPostProcess(const LObj::CArray<LObj::CPtr<const KelpML::CDnnBlob>>& blobs,
                                         const LObj::CFastArray<int, 5>& strides)
    : strides(strides)
{
	initializeFromBlobs(blobs);
}

// For example, 25 channels in the first layer and 33 in the others both mean 2 classes. A network
// without classes gives 0.
int CSegLinkPostProcess::GetClassCount(int channels, int layerIndex)
{
	const int geometryChannels = layerIndex <= 0 ? firstLayerChannels : otherLayersChannels;
	LOBJ_CHECK(channels >= geometryChannels);
	return channels - geometryChannels;
}

void CSegLinkPostProcess::initializeFromBlobs(const LObj::CArray<LObj::CPtr<const KelpML::CDnnBlob>>& blobs)
{
	LOBJ_CHECK(blobs.Size() == strides.Size());
	shapes.DeleteAll();
	layerData.DeleteAll();
	for (int i = 0; i < blobs.Size(); i++) {
		const KelpML::CDnnBlob* blob = blobs[i].Ptr();
		LOBJ_CHECK(blob != nullptr);
		// The product of the three sequence and batch dimensions is 1 only for a single image, so
		// getElementIndex needs no batch offset.
		LOBJ_CHECK(blob->GetBatchLength() * blob->GetBatchWidth() * blob->GetListSize() == 1);
		LOBJ_CHECK(blob->GetDepth() == 1);
		LOBJ_CHECK(strides[i] > 0);
		const COutputLayerShape shape(*blob);
		// The first layer fixes the class count, and the others must agree with it because
		// calcWordClass adds up cells of different layers.
		if (i == 0) {
			classCount = GetClassCount(shape.Channels, 0);
		} else {
			LOBJ_CHECK(shape.Channels == classCount + otherLayersChannels);
		}
		LObj::CArray<float>& data = layerData.Append();
		data.SetSize(blob->GetDataSize());
		blob->CopyTo(data.GetPtr());
		shapes.Add(shape);
	}
}

void CSegLinkPostProcess::Process(double segmentScoreThreshold, double linkScoreThreshold,
                                  LObj::CArray<CClassifiedTextArea>& words)
{
	words.DeleteAll();
	// The thresholds go into members before the graph is built, since the isPredicted tests read
	// them there.
	segmentThreshold = segmentScoreThreshold;
	linkThreshold = linkScoreThreshold;
	if (!buildCellsGraph()) {
		return;
	}
	LObj::CArray<LObj::CArray<int>> components;
	graph.FindConnectedComponents(components);
	words.SetBufferSize(components.Size());
	for (const LObj::CArray<int>& component : components) {
		LObj::CArray<CCellIndex> cells;
		LObj::CArray<CSegmentPolygon> segments;
		cells.SetBufferSize(component.Size());
		segments.SetBufferSize(component.Size());
		for (const int vertex : component) {
			cells.Add(cellOfVertex[vertex]);
			segments.Add(getSegmentPolygon(cellOfVertex[vertex]));
		}
		LObj::CArray<float> probabilities;
		// Without classes the probabilities stay empty; softmax needs at least one value to find
		// the largest.
		if (classCount > 0) {
			calcWordClass(cells, probabilities);
		}
		CSegLinksTextArea area;
		SegLinkUtils::FillSegLinksTextArea(area, segments);
		words.Add(CClassifiedTextArea(area, probabilities, segments));
	}
}

// Returns false when no cell passes the segment threshold; the graph then still holds the previous
// run and must not be read.
bool CSegLinkPostProcess::buildCellsGraph()
{
	vertexOfCell.DeleteAll();
	cellOfVertex.DeleteAll();
	for (int layer = 0; layer < shapes.Size(); layer++) {
		const COutputLayerShape& shape = shapes[layer];
		const float* data = layerData[layer].GetPtr();
		LObj::CArray<int>& vertices = vertexOfCell.Append();
		vertices.Add(-1, shape.Width * shape.Height);
		for (int y = 0; y < shape.Height; y++) {
			for (int x = 0; x < shape.Width; x++) {
				// The negative logit is at this index and the positive one directly after it.
				const int index = getElementIndex(shape, x, y, segmentChannel);
				if (isPredictedSegment(getScoreFromLogits(data[index], data[index + 1]))) {
					// The size before the Add is the number the new vertex is about to get.
					vertices[y * shape.Width + x] = cellOfVertex.Size();
					cellOfVertex.Add(CCellIndex{layer, x, y});
				}
			}
		}
	}
	const int vertexCount = cellOfVertex.Size();
	if (vertexCount == 0) {
		return false;
	}
	graph.Initialize(vertexCount);

	// Computed once per vertex: each is read again from every neighbour.
	LObj::CArray<double> linkScores;
	// Entry 8 * v + k is the score that vertex v gives to its neighbour in direction k.
	linkScores.SetSize(8 * vertexCount);
	for (int v = 0; v < vertexCount; v++) {
		getWithinLayerLinksScores(cellOfVertex[v], linkScores.GetPtr() + 8 * v);
	}
	// A link holds when either end predicts it.
	for (int v = 0; v < vertexCount; v++) {
		const CCellIndex& cell = cellOfVertex[v];
		for (int k = 0; k < 8; k++) {
			const int w = findVertex(cell.Layer, cell.X + withinLayerLinksDxy[k][0],
			                         cell.Y + withinLayerLinksDxy[k][1]);
			// With k = 3, w is the right neighbour of v, and slot 7 of w is its link back to v.
			// Both ends reach the same verdict, so a link that holds is added from each side,
			// which leaves the components unchanged.
			if (w >= 0 && isPredictedLink(linkScores[8 * v + k], linkScores[8 * w + inverseLinkIndices[k]])) {
				graph.AddEdge(v, w);
			}
		}
	}
	// A cross link holds when the coarser cell predicts it: the child has no channels for it.
	double crossScores[4];
	for (int v = 0; v < vertexCount; v++) {
		const CCellIndex& cell = cellOfVertex[v];
		if (cell.Layer == 0) {
			continue;
		}
		getCrossLinksScores(cell, crossScores);
		for (int l = 0; l < 4; l++) {
			if (!isPredictedCrossLink(crossScores[l])) {
				continue;
			}
			// Cell (3, 2) with l = 1 leads to cell (7, 4) of the previous layer. A child beyond
			// the edge of that map, or one without a segment, gives -1.
			const int w = findVertex(cell.Layer - 1, 2 * cell.X + crossLayerLinksDxy[l][0],
			                         2 * cell.Y + crossLayerLinksDxy[l][1]);
			if (w >= 0) {
				graph.AddEdge(v, w);
			}
		}
	}
	return true;
}

// The bounds are tested before indexing, because x = -1 would otherwise land on the last cell of
// the row above.
int CSegLinkPostProcess::findVertex(int layer, int x, int y) const
{
	const COutputLayerShape& shape = shapes[layer];
	if (x < 0 || x >= shape.Width || y < 0 || y >= shape.Height) {
		return -1;
	}
	return vertexOfCell[layer][y * shape.Width + x];
}

// The word's probabilities are the mean of its cells' softmax outputs, so each cell weighs the
// same whatever its layer or segment size.
void CSegLinkPostProcess::calcWordClass(const LObj::CArray<CCellIndex>& cells,
                                        LObj::CArray<float>& probabilities) const
{
	LOBJ_CHECK(probabilities.IsEmpty());
	LOBJ_CHECK(!cells.IsEmpty());
	probabilities.Add(0.f, classCount);
	LObj::CArray<float> cellProbabilities;
	cellProbabilities.SetSize(classCount);
	for (const CCellIndex& cell : cells) {
		const int firstChannel = cell.Layer == 0 ? firstLayerChannels : otherLayersChannels;
		for (int c = 0; c < classCount; c++) {
			cellProbabilities[c] = getValue(cell, firstChannel + c);
		}
		softmax(cellProbabilities);
		for (int c = 0; c < classCount; c++) {
			probabilities[c] += cellProbabilities[c];
		}
	}
	for (float& probability : probabilities) {
		probability /= static_cast<float>(cells.Size());
		LOBJ_CHECK(probability <= 1);
	}
}

// The offsets and sizes are relative to an anchor of 1.5 strides. With stride 8 the anchor is 12;
// cell X = 5 has its middle at 44, an offset of 0.5 moves it to 50, and a log width of 0 gives a
// width of 12.
CSegmentPolygon CSegLinkPostProcess::getSegmentPolygon(const CCellIndex& cell) const
{
	const int stride = strides[cell.Layer];
	const double anchor = 1.5 * stride;
	const double centreX = getValue(cell, offsetChannel) * anchor + (cell.X * stride + stride / 2);
	const double centreY = getValue(cell, offsetChannel + 1) * anchor + (cell.Y * stride + stride / 2);
	const double width = std::exp(getValue(cell, sizeChannel)) * anchor;
	const double height = std::exp(getValue(cell, sizeChannel + 1)) * anchor;

	CSegmentPolygon segment;
	segment.Center = CFPoint(centreX, centreY);
	segment.Height = height;
	segment.Angle = getValue(cell, angleChannel);
	const CFRect rect(centreX - width / 2, centreY - height / 2, centreX + width / 2, centreY + height / 2);
	// The rectangle is built upright and then turned about its own centre, so Center stays valid.
	segment.Polygon = Cobalt::Geometry::CFPolygon(rect);
	segment.Polygon.Rotate(segment.Angle, segment.Center);
	return segment;
}

void CSegLinkPostProcess::getWithinLayerLinksScores(const CCellIndex& cell, double* scores) const
{
	getScores(cell, withinLinksChannel, 8, scores);
}

void CSegLinkPostProcess::getCrossLinksScores(const CCellIndex& cell, double* scores) const
{
	LOBJ_CHECK(cell.Layer > 0);
	getScores(cell, crossLinksChannel, 4, scores);
}

// Subtracting the largest value keeps each exponent at or below 0, so large logits cannot
// overflow: 1000 and 999 become 1 and 0.368, then 0.731 and 0.269.
void CSegLinkPostProcess::softmax(LObj::CArray<float>& values)
{
	const float largest = *std::max_element(values.begin(), values.end());
	float sum = 0;
	for (float& value : values) {
		value = std::exp(value - largest);
		sum += value;
	}
	// The largest value contributes 1; anything less is not-a-number.
	LOBJ_CHECK(sum >= 1);
	for (float& value : values) {
		value /= sum;
	}
}

// A softmax over two values, shifted by the larger one for the same reason. Logits 1 and 3 give 1
// / (0.135 + 1) = 0.881.
double CSegLinkPostProcess::getScoreFromLogits(float negative, float positive)
{
	const double largest = std::max(negative, positive);
	const double positiveExp = std::exp(positive - largest);
	return positiveExp / (std::exp(negative - largest) + positiveExp);
}

// The channels of a cell lie together and the cells follow row by row. With width 10 and 31
// channels, channel 6 of cell (2, 1) is at 12 * 31 + 6 = 378.
int CSegLinkPostProcess::getElementIndex(const COutputLayerShape& shape, int x, int y, int channel)
{
	return (y * shape.Width + x) * shape.Channels + channel;
}

float CSegLinkPostProcess::getValue(const CCellIndex& cell, int channel) const
{
	const COutputLayerShape& shape = shapes[cell.Layer];
	LOBJ_CHECK(channel >= 0 && channel < shape.Channels);
	return layerData[cell.Layer][getElementIndex(shape, cell.X, cell.Y, channel)];
}

void CSegLinkPostProcess::getScores(const CCellIndex& cell, int firstChannel, int count, double* scores) const
{
	const COutputLayerShape& shape = shapes[cell.Layer];
	// The whole run of pairs must lie inside the cell's channels, or the pointer below would read
	// into the next cell.
	LOBJ_CHECK(firstChannel >= 0 && firstChannel + 2 * count <= shape.Channels);
	const float* logits =
	    layerData[cell.Layer].GetPtr() + getElementIndex(shape, cell.X, cell.Y, firstChannel);
	for (int i = 0; i < count; i++) {
		scores[i] = getScoreFromLogits(logits[2 * i], logits[2 * i + 1]);
	}
}

} // namespace Image

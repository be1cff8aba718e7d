#pragma once
// The output maps of a SegLinks network turned into words. Every output layer is a map of cells;
// a cell predicts a segment (a small rotated rectangle), links to its eight neighbours in the same
// map and, above the first layer, links to its four children in the previous, twice denser map,
// and optionally class scores. Cells whose segment score reaches the segment threshold become
// vertices, links that reach the link threshold edges, and each connected component one word.
//
// Channels of a cell (logit pairs are negative, positive):
//   0, 1      segment          2, 3   centre offset, in anchor sizes
//   4, 5      log width and height, in anchor sizes      6   angle in radians
//   7..22     within-layer link pairs, neighbour k of withinLayerLinksDxy
//   23..30    cross-layer link pairs, child l of crossLayerLinksDxy (layers 1 and above)
//   then      C class logits (from 23 in the first layer, 31 in the others)
//
// Words come in the order of their first cell in the scan (layer, row, column), their segments in
// scan order too; all coordinates are network-input pixels. One post-processor serves one thread.

#include <Image/SegLinks.h>

#include <UndirectedGraph.h>

#include <KelpML/Dnn/Blob.h>

#include <LObj/Array.h>

#include <cstdint>

namespace Image {

class CSegLinkPostProcess
{
public:
	struct CCellIndex
	{
		int Layer = 0;
		int X = 0;
		int Y = 0;
	};

	struct COutputLayerShape
	{
		int Width = 0;
		int Height = 0;
		int Channels = 0;

		COutputLayerShape() = default;
		explicit COutputLayerShape(const KelpML::CDnnBlob& blob)
		    : Width(blob.GetWidth()), Height(blob.GetHeight()), Channels(blob.GetChannelsCount())
		{
		}
	};

	// One blob per stride, densest first: each one image of depth 1, of 23 + C channels for the first
	// and 31 + C for the others, float data. The values are copied.
	CSegLinkPostProcess(const LObj::CArray<LObj::CPtr<const KelpML::CDnnBlob>>& blobs,
	                    const LObj::CFastArray<int, 5>& strides);

	// Replaces the words by those of the maps; may run again with other thresholds.
	void Process(double segmentThreshold, double linkThreshold, LObj::CArray<CClassifiedTextArea>& words);

	// The class count of a layer with that many channels: minus 23 for the first layer (index 0 or
	// below), minus 31 for the others.
	static int GetClassCount(int channels, int layerIndex);

	static const int withinLayerLinksDxy[8][2];
	static const int inverseLinkIndices[8];
	static const int crossLayerLinksDxy[4][2];

private:
	LObj::CFastArray<int, 5> strides;
	double segmentThreshold = 0;
	double linkThreshold = 0;
	LObj::CArray<COutputLayerShape> shapes;
	LObj::CArray<LObj::CArray<float>> layerData;
	CUndirectedGraph graph;
	// The vertex of every cell of each layer, row by row, -1 for cells without a segment: a lookup
	// is one index, and the maps are scanned whole anyway.
	LObj::CArray<LObj::CArray<int>> vertexOfCell;
	LObj::CArray<CCellIndex> cellOfVertex;
	int classCount = 0;

	// The vertex of the cell, -1 for none and for cells outside the layer's map.
	int findVertex(int layer, int x, int y) const;
	void initializeFromBlobs(const LObj::CArray<LObj::CPtr<const KelpML::CDnnBlob>>& blobs);
	bool buildCellsGraph();
	void calcWordClass(const LObj::CArray<CCellIndex>& cells, LObj::CArray<float>& probabilities) const;
	CSegmentPolygon getSegmentPolygon(const CCellIndex& cell) const;
	// Eight probabilities, one per neighbour.
	void getWithinLayerLinksScores(const CCellIndex& cell, double* scores) const;
	// Four probabilities, one per child; not for the first layer.
	void getCrossLinksScores(const CCellIndex& cell, double* scores) const;
	static void softmax(LObj::CArray<float>& values);

	static double getScoreFromLogits(float negative, float positive);
	static int getElementIndex(const COutputLayerShape& shape, int x, int y, int channel);
	// The value of a channel of the cell, checked against the layer's data.
	float getValue(const CCellIndex& cell, int channel) const;
	// Probabilities of `count` consecutive logit pairs from `firstChannel`.
	void getScores(const CCellIndex& cell, int firstChannel, int count, double* scores) const;
	bool isPredictedSegment(double score) const { return score >= segmentThreshold; }
	bool isPredictedCrossLink(double score) const { return score >= linkThreshold; }
	bool isPredictedLink(double first, double second) const
	{
		return first >= linkThreshold || second >= linkThreshold;
	}
};

} // namespace Image

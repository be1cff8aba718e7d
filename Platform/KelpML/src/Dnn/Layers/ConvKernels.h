#pragma once
// Shared pieces of the convolution kernels: the geometry of one 2-D convolution and the gathering
// of input patches into rows of a matrix (im2col).

namespace KelpML {

struct CConvGeometry
{
	int InputHeight = 0;
	int InputWidth = 0;
	// Channels of an input pixel, and of the slice of them that one patch covers.
	int InputChannels = 0;
	int ChannelOffset = 0;
	int PatchChannels = 0;
	int FilterHeight = 1;
	int FilterWidth = 1;
	int StrideHeight = 1;
	int StrideWidth = 1;
	int PaddingHeight = 0;
	int PaddingWidth = 0;
	int DilationHeight = 1;
	int DilationWidth = 1;
	int OutputHeight = 0;
	int OutputWidth = 0;

	int PatchSize() const { return FilterHeight * FilterWidth * PatchChannels; }
};

// Writes the patches of output pixels [first, first + count) (row-major over the output) as rows of
// PatchSize floats: filter row, filter column, channel; zero outside the input.
void GatherPatches(const CConvGeometry& geometry, const float* input, int first, int count, float* patches);

// How many patch rows one pass of a kernel gathers: a bounded buffer, at least one row.
int PatchRowsPerPass(int patchSize, int totalRows);

} // namespace KelpML

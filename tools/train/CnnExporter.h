#pragma once
// Builds the engine's network from a neutral model with the engine's own layer classes, and writes
// it as a ".cnnmodel" through the CNN services' writer.
//
// Layer types and their torch counterparts (settings in brackets, pairs as [height, width]):
//   conv      Conv2d [filters, kernel, stride, padding, dilation, groups]; params weight, bias
//   tconv     ConvTranspose2d, one group, no output padding [filters, kernel, stride, padding,
//             dilation]; params weight, bias
//   bn        BatchNorm2d in evaluation [eps]; params weight, bias, mean, var
//   relu [max: ReLU6 when 6], leaky_relu [alpha], sigmoid, tanh, hswish
//   maxpool, meanpool  MaxPool2d, AvgPool2d with count_include_pad=False [kernel, stride, padding]
//   upsample  Upsample by whole factors, mode nearest or bilinear without aligned corners [factor, mode]
//   concat    cat along channels;  sum  element-wise sum
//   fc        Linear after flattening a C x H x W input [units, in_shape]; params weight, bias
//   softmax   Softmax over channels (dim 1)
// With folding, a convolution whose only reader is a batch normalisation takes it into its weights.

#include "NeutralModel.h"

#include <Image/Cnn/NetworkStorage.h>

#include <filesystem>

namespace CnnExport {

struct CExportOptions
{
	bool FoldBatchNorm = false;
};

LObj::CPtr<Image::Cnn::CNetworkStorage> BuildStorage(const CNeutralModel& model,
                                                     const CExportOptions& options);

// Reads the neutral file and writes the ".cnnmodel"; errors of the neutral file are CNeutralModelError.
void ExportCnn(const std::filesystem::path& jsonFile, const std::filesystem::path& cnnModelFile,
               const CExportOptions& options);

} // namespace CnnExport

#pragma once
// Names of the CNN architectures that the feature extractors and the patterns manager share. Each
// including unit has its own copy, made at load time.

#include <LObj/Strings.h>

namespace Image {

static const LObj::CUnicodeString FastConvolutionalNet = L"Fast ConvNet";
static const LObj::CUnicodeString ResNet50Compressed = L"ResNet 50 compressed";
static const LObj::CUnicodeString ResNet18 = L"ResNet 18";
static const LObj::CUnicodeString MobileNetV3ImageNet = L"MobileNetV3 ImageNet";
static const LObj::CUnicodeString MobileNetV3Docs = L"MobileNetV3 Docs";

} // namespace Image

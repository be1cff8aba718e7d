// Registered names of the library's own layers.

#include <KelpML/Dnn/LayerRegistry.h>
#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/BatchNormalizationLayer.h>
#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/EltwiseLayers.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/ShapeLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SoftmaxLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>
#include <KelpML/Dnn/Layers/TransposedConvLayer.h>
#include <KelpML/Dnn/Layers/UpsamplingLayer.h>

namespace KelpML {

namespace {

// Defines constant registrar objects, each pairing one layer class, given as the template
// argument, with a text name that begins with "KelpML.". The objects sit in an unnamed namespace
// and are not referred to again here, so what matters is that they get constructed. Within this
// file they are constructed in the order written, as part of static initialisation. The language
// leaves the order between source files open, so a static initialiser in another file must not
// count on these names being registered already.
const CLayerClassRegistrar<CSourceLayer> sourceLayer("KelpML.SourceLayer");
const CLayerClassRegistrar<CSinkLayer> sinkLayer("KelpML.SinkLayer");
const CLayerClassRegistrar<CConvLayer> convLayer("KelpML.ConvLayer");
const CLayerClassRegistrar<CTransposedConvLayer> transposedConvLayer("KelpML.TransposedConvLayer");
const CLayerClassRegistrar<CFullyConnectedLayer> fullyConnectedLayer("KelpML.FullyConnectedLayer");
// One registrar covers exactly the one class in its template argument, so the max, mean and global
// pooling variants each have their own entry.
const CLayerClassRegistrar<CMaxPoolingLayer> maxPoolingLayer("KelpML.MaxPoolingLayer");
const CLayerClassRegistrar<CMeanPoolingLayer> meanPoolingLayer("KelpML.MeanPoolingLayer");
const CLayerClassRegistrar<CGlobalMaxPoolingLayer> globalMaxPoolingLayer("KelpML.GlobalMaxPoolingLayer");
const CLayerClassRegistrar<CGlobalMeanPoolingLayer> globalMeanPoolingLayer("KelpML.GlobalMeanPoolingLayer");
const CLayerClassRegistrar<CBatchNormalizationLayer>
    batchNormalizationLayer("KelpML.BatchNormalizationLayer");
const CLayerClassRegistrar<CReLULayer> reluLayer("KelpML.ReLULayer");
const CLayerClassRegistrar<CLeakyReLULayer> leakyReluLayer("KelpML.LeakyReLULayer");
const CLayerClassRegistrar<CSigmoidLayer> sigmoidLayer("KelpML.SigmoidLayer");
const CLayerClassRegistrar<CTanhLayer> tanhLayer("KelpML.TanhLayer");
const CLayerClassRegistrar<CHSwishLayer> hswishLayer("KelpML.HSwishLayer");
const CLayerClassRegistrar<CConcatChannelsLayer> concatChannelsLayer("KelpML.ConcatChannelsLayer");
const CLayerClassRegistrar<CEltwiseSumLayer> eltwiseSumLayer("KelpML.EltwiseSumLayer");
const CLayerClassRegistrar<CEltwiseMulLayer> eltwiseMulLayer("KelpML.EltwiseMulLayer");
// The registrar receives only the string, so the variable's name, here without the 2D, can change
// freely, whereas editing the string changes the registered name.
const CLayerClassRegistrar<CUpsampling2DLayer> upsamplingLayer("KelpML.Upsampling2DLayer");
const CLayerClassRegistrar<CSoftmaxLayer> softmaxLayer("KelpML.SoftmaxLayer");
const CLayerClassRegistrar<CReshapeLayer> reshapeLayer("KelpML.ReshapeLayer");
const CLayerClassRegistrar<CTransposeLayer> transposeLayer("KelpML.TransposeLayer");

} // namespace

} // namespace KelpML

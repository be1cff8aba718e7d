/*
 * Convolution layers that archive their filter in a compact form. The base class does the whole of
 * Serialize and leaves only the filter record to StoreBlob and LoadBlob, which the quantised and
 * sparse layers pass on to CCnnBlobSerializationTools. The stream holds a version, the library's
 * layer without a filter, then the filter record, and loading follows the same order.
 */
#include "CnnConvCompressedLayer.h"

#include "CnnBlobSerializationTools.h"

#include <ConvLayerSettings.h>

#include <KelpML/Dnn/LayerRegistry.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

namespace Image {

CCnnConvCompressedLayer::CCnnConvCompressedLayer(const KelpML::CConvLayer& layer)
    : CConvLayer(KelpML::GetDefaultCpuMathEngine())
{
	CopyConvLayerSettings(layer, *this);
	// The new layer gets a copy of the filter and does not share the blob with the source layer; a
	// source without a filter gives a layer without one.
	const LObj::CPtr<const KelpML::CDnnBlob> filter = layer.GetFilterData();
	SetFilterData(filter == nullptr ? nullptr : filter->GetCopy());
}

void CCnnConvCompressedLayer::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		// The filter record is made first: a filter that its form refuses leaves the archive as it was.
		const LObj::CPtr<KelpML::CDnnBlob> filter = getParam(FilterParam);
		LObj::CMemoryFile filterRecord;
		{
			LObj::CArchive filterArchive(&filterRecord, LObj::CArchive::store);
			// A layer that has no filter cannot be stored: checkedValues fails on the null blob.
			StoreBlob(filter.Ptr(), filterArchive);
			// Closed before the buffer is read below, so that the whole record has reached the
			// memory file.
			filterArchive.Close();
		}
		archive.SerializeVersion(0);
		// The library's part is written without the filter, which is attached again on every path.
		setParam(FilterParam, nullptr);
		try {
			CConvLayer::Serialize(archive);
		} catch (...) {
			setParam(FilterParam, filter);
			throw;
		}
		setParam(FilterParam, filter);
		// The bytes go in with no length before them, so LoadBlob can read the record straight
		// from the main archive.
		archive.Write(filterRecord.GetBuffer().GetPtr(), filterRecord.GetBuffer().Size());
		return;
	}
	LOBJ_CHECK(archive.IsLoading());
	archive.SerializeVersion(0);
	CConvLayer::Serialize(archive);
	if (getParam(FilterParam) != nullptr) {
		// The filter has its own record.
		setParam(FilterParam, nullptr);
		archive.ThrowBadArchive();
	}
	// The filter is empty at this point, so if LoadBlob throws, the layer stays without one.
	setParam(FilterParam, LoadBlob(archive));
}

// T sets the width of the codes and with it the limit on distinct filter values; a filter with 300
// of them needs the unsigned short layer.
template <class T>
void CCnnConvQuantizedLayer<T>::StoreBlob(const KelpML::CDnnBlob* filter, LObj::CArchive& archive)
{
	CCnnBlobSerializationTools::StoreQuantizedBlob<T>(filter, archive);
}

template <class T> LObj::CPtr<KelpML::CDnnBlob> CCnnConvQuantizedLayer<T>::LoadBlob(LObj::CArchive& archive)
{
	return CCnnBlobSerializationTools::LoadQuantizedBlob<T>(archive);
}

void CCnnConvSparseLayer::StoreBlob(const KelpML::CDnnBlob* filter, LObj::CArchive& archive)
{
	CCnnBlobSerializationTools::StoreSparseBlob(filter, archive);
}

LObj::CPtr<KelpML::CDnnBlob> CCnnConvSparseLayer::LoadBlob(LObj::CArchive& archive)
{
	return CCnnBlobSerializationTools::LoadSparseBlob(archive);
}

// The member bodies are in this file, so each code type in use has to be instantiated here.
template class CCnnConvQuantizedLayer<unsigned char>;
template class CCnnConvQuantizedLayer<unsigned short>;

namespace {

// These objects register the classes from their constructors, during static initialisation. Each
// code type is a class of its own and so has its own name.
const KelpML::CLayerClassRegistrar<CCnnConvQuantizedLayer<unsigned char>>
    byteLayerRegistrar("Image.Analysis.ConvByteQuantizedLayer");
const KelpML::CLayerClassRegistrar<CCnnConvQuantizedLayer<unsigned short>>
    shortLayerRegistrar("Image.Analysis.ConvShortQuantizedLayer");
const KelpML::CLayerClassRegistrar<CCnnConvSparseLayer>
    sparseLayerRegistrar("Image.Analysis.ConvSparseLayer");

} // namespace

} // namespace Image

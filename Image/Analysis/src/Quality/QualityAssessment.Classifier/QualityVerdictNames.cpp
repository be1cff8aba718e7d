// The names of the quality verdicts, as the object library's converters of enumerations read and
// write them.

#include <Image/QualityAssessment.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>

#include <initializer_list>
#include <utility>

namespace {

using TVerdict = Image::CQualityAssessmentResult::TVerdict;

const std::initializer_list<std::pair<const wchar_t*, TVerdict>> verdictNames = {
    {L"SCV_Good", Image::CQualityAssessmentResult::SCV_Good},
    {L"SCV_GoodWithPossibleErrors", Image::CQualityAssessmentResult::SCV_GoodWithPossibleErrors},
    {L"SCV_ManyErrors", Image::CQualityAssessmentResult::SCV_ManyErrors},
    {L"SCV_TotalyBad", Image::CQualityAssessmentResult::SCV_TotalyBad},
};

} // namespace

namespace LObj {

CUnicodeString UnicodeStr(TVerdict verdict)
{
	for (const auto& [name, value] : verdictNames) {
		if (value == verdict) {
			return name;
		}
	}
	GenerateInternalError(__FILE__, __LINE__, "a verdict without a name");
}

bool Value(std::wstring_view text, TVerdict& verdict)
{
	return Value(text, verdict, verdictNames);
}

} // namespace LObj

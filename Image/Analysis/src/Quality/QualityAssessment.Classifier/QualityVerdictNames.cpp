// The names of the quality verdicts, as the object library's converters of enumerations read and
// write them.

#include <Image/QualityAssessment.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>

#include <initializer_list>
#include <utility>

namespace {

using Image::CQualityAssessmentResult;
using TVerdict = CQualityAssessmentResult::TVerdict;

// Both converters below work from this one table, so a verdict and its text stay paired in both
// directions. A new verdict needs a row here, or writing it ends in the internal error.
const std::initializer_list<std::pair<const wchar_t*, TVerdict>> verdictNames = {
    {CQualityAssessmentResult::VerdictNames[0], CQualityAssessmentResult::SCV_Good},
    {CQualityAssessmentResult::VerdictNames[1], CQualityAssessmentResult::SCV_GoodWithPossibleErrors},
    {CQualityAssessmentResult::VerdictNames[2], CQualityAssessmentResult::SCV_ManyErrors},
    {CQualityAssessmentResult::VerdictNames[3], CQualityAssessmentResult::SCV_TotalyBad},
};

} // namespace

namespace LObj {

// Scans the table and returns the first name whose value matches; a number cast to the type that
// matches no row falls through to the internal error.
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

/*
 * Registers the header's model once for all tests that include it.
 */
#include "LanternIDCropTestData.h"

namespace LanternTest {

KELPML_REGISTER_MODEL(CConstantLineModel, "Test.LanternIDCrop.ConstantLineModel");

} // namespace LanternTest

#pragma once
// The module is built with hidden visibility; only what carries this mark is exported.

#define IMAGE_ANALYSIS_EXPORT __attribute__((visibility("default")))

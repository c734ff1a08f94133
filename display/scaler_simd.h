// The processor-specific passes behind ScaleRows and ScaleColumns. Each gives exactly the pixels
// of the portable code; a pass returns false when the path does not run here or the list has a
// shape it does not handle, and the caller runs the portable code instead.
#pragma once

#include <cstdint>

#include "display/scaler.h"

namespace kestrin::simd {

ScalerPath DetectBestPath();

bool ScaleRowsFast(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth,
                   std::int32_t sourceHeight, std::uint16_t* target, const ContributionList& list);
bool ScaleColumnsFast(ScalerPath path, const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                      const ContributionList& list);

}  // namespace kestrin::simd

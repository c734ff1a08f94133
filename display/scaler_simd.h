// The processor-specific passes behind ScaleRows and ScaleColumns, and what they share.
//
// Every channel of a result is (sum of weight * channel) >> 16 over the raw 5- and 6-bit fields,
// which is what the 8-bit expansion, the shift and the repacking of ScaleRow come to. The SIMD
// passes use 16-bit multiply-adds, whose operands are signed, so a TapPlan splits every weight
// into pieces of at most 32767 and pairs them up; the sums stay exact.
#pragma once

#include <cstdint>
#include <vector>

#include "display/scaler.h"

namespace kestrin::simd {

ScalerPath DetectBestPath();

// For each destination pixel, pairs of (source index, weight piece).
struct TapPlan {
  std::int32_t n = 0;
  std::vector<std::int32_t> start;  // n + 1 offsets into the pairs
  std::vector<std::int32_t> index;  // two source indices per pair
  std::vector<std::int32_t> weight; // per pair: first piece in the low 16 bits, second in the high

  void Build(const ContributionList& list);
};

// Raw view of a plan for the kernels.
struct PlanView {
  std::int32_t n;
  const std::int32_t* start;
  const std::int32_t* index;
  const std::int32_t* weight;
};
inline PlanView View(const TapPlan& p) { return {p.n, p.start.data(), p.index.data(), p.weight.data()}; }

// Work areas of the passes. SIMD: sourceWidth and targetWidth vectors of 16 units for the
// horizontal pass. Portable: one spread source row, and a ring of spread rows for the vertical
// pass (windowSize rows of width words).
struct ScaleScratch {
  std::vector<std::uint16_t> columns;
  std::vector<std::uint16_t> outputs;
  std::vector<std::uint64_t> spread;
  std::vector<std::uint64_t> ring;
  // False when the areas cannot be had.
  bool Reserve(std::int32_t sourceWidth, std::int32_t targetWidth);
  bool ReservePortable(std::int32_t sourceWidth, std::int32_t width, std::int32_t windowSize);
};

// The passes of each path. Rows whose strip a SIMD pass does not cover are done with the
// portable code, which gives the same pixels.
// scratch.spread must hold sourceWidth words.
void ScaleRowsPortable(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                       std::uint16_t* target, const ContributionList& list, ScaleScratch& scratch);
// scratch.ring must hold list.windowSize * width words.
void ScaleColumnsPortable(const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                          const ContributionList& list, ScaleScratch& scratch);

// Parts of the passes, portable: the horizontal pass for source rows [y0, y1) and target
// columns [u0, u1); the vertical pass for target rows [v0, v1) and columns [x0, x1). The same
// pixels as the whole passes.
void ScaleRowsPart(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t y0, std::int32_t y1,
                   std::uint16_t* target, const ContributionList& list, std::int32_t u0, std::int32_t u1);
void ScaleColumnsPart(const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                      const ContributionList& list, std::int32_t v0, std::int32_t v1, std::int32_t x0,
                      std::int32_t x1);

namespace sse2 {
void ScaleRows(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
               std::uint16_t* target, std::int32_t targetWidth, PlanView plan, std::uint16_t* columns,
               std::uint16_t* outputs);
void ScaleColumns(const std::uint16_t* source, std::int32_t width, std::uint16_t* target, PlanView plan);
// Both passes interleaved; downRight[y] is the last intermediate row destination row y reads.
void Reduce(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
            std::uint16_t* intermediate, std::int32_t targetWidth, std::uint16_t* target, PlanView across,
            PlanView down, const std::int32_t* downRight, std::uint16_t* columns, std::uint16_t* outputs);
}  // namespace sse2
namespace avx2 {
void ScaleRows(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
               std::uint16_t* target, std::int32_t targetWidth, PlanView plan, std::uint16_t* columns,
               std::uint16_t* outputs);
void ScaleColumns(const std::uint16_t* source, std::int32_t width, std::uint16_t* target, PlanView plan);
// Both passes interleaved; downRight[y] is the last intermediate row destination row y reads.
void Reduce(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
            std::uint16_t* intermediate, std::int32_t targetWidth, std::uint16_t* target, PlanView across,
            PlanView down, const std::int32_t* downRight, std::uint16_t* columns, std::uint16_t* outputs);
}  // namespace avx2

// Runs a pass on the given path with a plan (and scratch) prepared by the caller; any path that
// does not run here falls back to the portable code.
void ScaleRowsWith(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth,
                   std::int32_t sourceHeight, std::uint16_t* target, const ContributionList& list,
                   const TapPlan& plan, ScaleScratch& scratch);
void ScaleColumnsWith(ScalerPath path, const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                      const ContributionList& list, const TapPlan& plan, ScaleScratch& scratch);

// Parts of the passes on the given path: the horizontal pass for source rows [y0, y1), the
// vertical pass for target rows [v0, v1). A SIMD path does the whole width of those rows (the
// pixels outside the part come out as they were); the portable path only the part's columns.
void ScaleRowsPartWith(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t y0,
                       std::int32_t y1, std::uint16_t* target, const ContributionList& list, const TapPlan& plan,
                       ScaleScratch& scratch, std::int32_t u0, std::int32_t u1);
void ScaleColumnsPartWith(ScalerPath path, const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                          const ContributionList& list, const TapPlan& plan, std::int32_t v0, std::int32_t v1,
                          std::int32_t x0, std::int32_t x1);

// Both passes on the given path (SIMD paths interleave them); the scratch must have been
// reserved for the path.
void ReduceWith(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                std::uint16_t* intermediate, std::uint16_t* target, const ContributionList& across,
                const TapPlan& acrossPlan, const ContributionList& down, const TapPlan& downPlan,
                ScaleScratch& scratch);

}  // namespace kestrin::simd

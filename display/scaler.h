// The reducing scaler: a two-pass separable resampler with a triangle kernel, in fixed point on
// RGB565 pixels. Every destination pixel of a line has a list of contributing source pixels with
// weights in 1/65535 units; rows are filtered first into an intermediate image, then columns.
//
// The weights of a pixel add up to exactly kWeightUnit and each channel's sum is rounded to the
// nearest level of its 5- or 6-bit field, so a flat area of any colour keeps that colour. The
// fast passes (SSE2, AVX2) give exactly the pixels of ScaleRow and ScaleColumn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/changed_area.h"

namespace kestrin {

// 1.0 as a weight, and the half that rounds a sum of weighted channel fields shifted right by 16.
inline constexpr std::uint32_t kWeightUnit = 65535;
inline constexpr std::uint32_t kRounding = 1u << 15;

class FilterKernel {
 public:
  explicit FilterKernel(double supportWidth) : width(supportWidth) {}
  virtual ~FilterKernel() = default;
  virtual double Filter(double x) const = 0;

  double width;
};

// The triangle kernel: w - |x| inside the support of width w = 1, else 0.
class BilinearFilter final : public FilterKernel {
 public:
  BilinearFilter() : FilterKernel(1.0) {}
  double Filter(double x) const override;
};

// One list per axis: for destination pixel u, the source pixels left[u]..right[u] (inclusive)
// with weights Weights(u)[0 .. right[u] - left[u]], which add up to kWeightUnit (1.0).
struct ContributionList {
  std::int32_t n = 0;           // destination pixels
  std::int32_t windowSize = 0;  // most taps any pixel may have; the stride of weights
  std::vector<std::int32_t> left;
  std::vector<std::int32_t> right;
  std::vector<std::uint32_t> weights;  // n rows of windowSize

  const std::uint32_t* Weights(std::int32_t u) const { return weights.data() + std::size_t(u) * windowSize; }
};

// Builds the list for n destination pixels over s source pixels at the given scale (n / s). The
// taps always lie inside 0..s-1. An empty list (n == 0) for n or s not positive or a scale that
// is not a positive finite number.
ContributionList CalcContributions(std::int32_t n, std::int32_t s, double scale);
ContributionList CalcContributions(std::int32_t n, std::int32_t s, double scale, const FilterKernel& kernel);
// The same into an existing list, reusing its storage. False for the arguments above.
bool CalcContributions(std::int32_t n, std::int32_t s, double scale, const FilterKernel& kernel,
                       ContributionList* out);

// One row y of the horizontal pass: target[y * targetWidth + x] for x in 0..targetWidth-1 from
// source row y (sourceWidth pixels). list.n must be targetWidth.
void ScaleRow(const std::uint16_t* source, std::int32_t sourceWidth, std::uint16_t* target,
              std::int32_t targetWidth, std::int32_t y, const ContributionList& list);
// One column x of the vertical pass: target[y * targetWidth + x] for y in 0..targetHeight-1 from
// column x of source (rows sourceWidth pixels apart). list.n must be targetHeight.
void ScaleColumn(const std::uint16_t* source, std::int32_t sourceWidth, std::uint16_t* target,
                 std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t x,
                 const ContributionList& list);

// Which code the whole passes run.
enum class ScalerPath { Portable, Sse2, Avx2 };
// The fastest path this processor runs.
ScalerPath BestScalerPath();
const char* ScalerPathName(ScalerPath path);

// The horizontal pass over all sourceHeight rows (source sourceWidth wide, target list.n wide).
void ScaleRows(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth,
               std::int32_t sourceHeight, std::uint16_t* target, const ContributionList& list);
// The vertical pass over all width columns (source rows and target rows width pixels apart;
// target list.n rows high).
void ScaleColumns(ScalerPath path, const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                  const ContributionList& list);

// Keeps what a filtered draw reuses between paints: the contribution lists (and the fast passes'
// plans of them) per size pair, the intermediate image and the passes' work areas. After the
// first draw at a size pair, a draw allocates nothing. Owned by the DisplayBuffer and released
// by its Close.
class ScaleWorkspace {
 public:
  ScaleWorkspace();
  ~ScaleWorkspace();
  ScaleWorkspace(const ScaleWorkspace&) = delete;
  ScaleWorkspace& operator=(const ScaleWorkspace&) = delete;

  // The filtered reduction of source (sourceWidth x sourceHeight, packed rows) into target
  // (targetWidth x targetHeight, packed rows): rows at scale targetWidth / sourceWidth, then
  // columns at targetHeight / sourceHeight. False, with target untouched, when a work area
  // cannot be had or a size is not positive.
  bool Reduce(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
              std::uint16_t* target, std::int32_t targetWidth, std::int32_t targetHeight);
  // The reduction brought up to date after the source pixels in `changed` (source pixels, rows
  // top-down as in `source`'s memory order) changed: only the target pixels whose taps reach a
  // changed pixel are computed again, from the intermediate image kept since the last call. That
  // takes a target that holds what the last Reduce or ReducePart of this workspace left there,
  // with the same source, target and sizes; otherwise (the first call, other sizes or blocks,
  // after Forget) the whole reduction runs. `redrawn` gets the target pixels computed, in target
  // rows of the same order. The pixels are those of Reduce. False as for Reduce, and the kept
  // images are forgotten.
  bool ReducePart(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                  std::uint16_t* target, std::int32_t targetWidth, std::int32_t targetHeight,
                  const ChangedArea& changed, ChangedArea* redrawn);
  // The kept images no longer match the source (it changed without a ReducePart that saw it).
  void Forget();
  void Release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrin

#include "display/scaler.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "display/rgb565.h"
#include "display/scaler_simd.h"

namespace kestrin {

double BilinearFilter::Filter(double x) const {
  x = std::fabs(x);
  return x < width ? width - x : 0.0;
}

bool CalcContributions(std::int32_t n, std::int32_t s, double scale, const FilterKernel& kernel,
                       ContributionList* out) {
  *out = ContributionList{};
  if (n <= 0 || s <= 0 || !(scale > 0.0) || !std::isfinite(scale)) return false;
  double width = kernel.width;
  double fscale = 1.0;
  if (scale < 1.0) {
    width = width / scale;
    fscale = scale;
  }
  const double windowD = 2.0 * std::trunc(std::ceil(width)) + 2.0;
  if (!(windowD <= 1 << 20)) return false;  // a scale so small that no list is worth building
  const std::int32_t window = std::int32_t(windowD);

  out->n = n;
  out->windowSize = window;
  out->left.resize(std::size_t(n));
  out->right.resize(std::size_t(n));
  out->weights.assign(std::size_t(n) * window, 0);
  std::vector<double> stored(std::size_t(window), 0.0);

  for (std::int32_t u = 0; u < n; ++u) {
    const double center = double(u) / scale;
    double lo = std::trunc(std::floor(center - width));
    double hi = std::trunc(std::ceil(center + width));
    std::int64_t left = lo < 0 ? 0 : std::int64_t(std::min(lo, double(s)));
    std::int64_t right = std::int64_t(std::max(std::min(hi, double(s) - 1), -1.0));
    if (right - left + 1 > window) {
      if (left < s)
        ++left;
      else
        --right;
    }
    const std::int64_t fallback = left;
    double total = 0.0;
    bool found = false;
    for (std::int64_t i = left; i <= right; ++i) {
      double v = kernel.Filter((center - double(i)) * fscale);
      if (v <= 0.0) {
        if (found) {
          right = i - 1;
          break;
        }
        left = i + 1;
        continue;
      }
      v *= fscale;
      found = true;
      total += v;
      // The window is sized for every tap the kernel can reach; guard it all the same.
      if (i - left < window) stored[std::size_t(i - left)] = v;
    }
    if (left > right) {
      left = right = fallback;
      stored[0] = 0.0;
    }
    // Only a center past the source's end (not a call Draw makes) can leave the range outside it.
    if (left > s - 1) left = right = s - 1;
    if (right - left + 1 > window) right = left + window - 1;
    out->left[std::size_t(u)] = std::int32_t(left);
    out->right[std::size_t(u)] = std::int32_t(right);
    std::uint32_t* w = out->weights.data() + std::size_t(u) * window;
    const std::int64_t taps = right - left + 1;
    // Rounded weights whose sum is exactly the unit: what rounding leaves over or short goes to
    // the largest tap, so a flat area comes out of a pass with its own colour.
    std::int64_t sum = 0, largest = 0;
    for (std::int64_t k = 0; k < taps; ++k) {
      double v = stored[std::size_t(k)];
      if (total > 0.0) v /= total;
      w[k] = std::uint32_t(std::lround(v * double(kWeightUnit)));
      sum += w[k];
      if (w[k] > w[largest]) largest = k;
    }
    if (total > 0.0) w[largest] = std::uint32_t(std::int64_t(w[largest]) + (std::int64_t(kWeightUnit) - sum));
  }
  return true;
}

ContributionList CalcContributions(std::int32_t n, std::int32_t s, double scale, const FilterKernel& kernel) {
  ContributionList list;
  CalcContributions(n, s, scale, kernel, &list);
  return list;
}

ContributionList CalcContributions(std::int32_t n, std::int32_t s, double scale) {
  return CalcContributions(n, s, scale, BilinearFilter{});
}

namespace {

inline std::uint16_t Combine(const std::uint16_t* src, std::ptrdiff_t stride, const std::uint32_t* w,
                             std::int32_t taps) {
  std::uint32_t r = 0, g = 0, b = 0;
  for (std::int32_t k = 0; k < taps; ++k) {
    const std::uint16_t p = src[k * stride];
    r += w[k] * Red8(p);
    g += w[k] * Green8(p);
    b += w[k] * Blue8(p);
  }
  // Each channel to the nearest level of its field (red and blue steps of 8, green of 4), then
  // clamped; the sums are exact multiples of the steps.
  r = (((r >> 3) + kRounding) >> 16) << 3;
  g = (((g >> 2) + kRounding) >> 16) << 2;
  b = (((b >> 3) + kRounding) >> 16) << 3;
  return PackRgb565(r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b);
}

}  // namespace

void ScaleRow(const std::uint16_t* source, std::int32_t sourceWidth, std::uint16_t* target,
              std::int32_t targetWidth, std::int32_t y, const ContributionList& list) {
  const std::uint16_t* row = source + std::size_t(y) * sourceWidth;
  std::uint16_t* out = target + std::size_t(y) * targetWidth;
  for (std::int32_t x = 0; x < targetWidth; ++x) {
    const std::int32_t left = list.left[std::size_t(x)];
    out[x] = Combine(row + left, 1, list.Weights(x), list.right[std::size_t(x)] - left + 1);
  }
}

void ScaleColumn(const std::uint16_t* source, std::int32_t sourceWidth, std::uint16_t* target,
                 std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t x,
                 const ContributionList& list) {
  for (std::int32_t y = 0; y < targetHeight; ++y) {
    const std::int32_t left = list.left[std::size_t(y)];
    target[std::size_t(y) * targetWidth + x] =
        Combine(source + std::size_t(left) * sourceWidth + x, sourceWidth, list.Weights(y),
                list.right[std::size_t(y)] - left + 1);
  }
}

ScalerPath BestScalerPath() {
  static const ScalerPath best = simd::DetectBestPath();
  return best;
}

const char* ScalerPathName(ScalerPath path) {
  switch (path) {
    case ScalerPath::Portable: return "portable";
    case ScalerPath::Sse2: return "sse2";
    case ScalerPath::Avx2: return "avx2";
  }
  return "?";
}

void ScaleRows(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth,
               std::int32_t sourceHeight, std::uint16_t* target, const ContributionList& list) {
  simd::TapPlan plan;
  if (path != ScalerPath::Portable) plan.Build(list);
  simd::ScaleScratch scratch;
  scratch.ReservePortable(sourceWidth, 0, 0);
  simd::ScaleRowsWith(path, source, sourceWidth, sourceHeight, target, list, plan, scratch);
}

void ScaleColumns(ScalerPath path, const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                  const ContributionList& list) {
  simd::TapPlan plan;
  if (path != ScalerPath::Portable) plan.Build(list);
  simd::ScaleScratch scratch;
  scratch.ReservePortable(0, width, list.windowSize);
  simd::ScaleColumnsWith(path, source, width, target, list, plan, scratch);
}

struct ScaleWorkspace::Impl {
  struct Entry {
    std::int32_t n = 0;
    std::int32_t s = 0;
    std::uint64_t lastUse = 0;
    ContributionList list;
    simd::TapPlan plan;
  };
  // The view and the capture preview draw at different sizes; a few pairs cover both axes.
  static constexpr int kEntries = 6;
  Entry entries[kEntries];
  std::uint64_t useCounter = 0;
  std::vector<std::uint16_t> intermediate;
  simd::ScaleScratch scratch;

  // What the intermediate image and the last target hold: the reduction of `source` at these
  // sizes into `target`, when `kept`.
  bool kept = false;
  const std::uint16_t* keptSource = nullptr;
  const std::uint16_t* keptTarget = nullptr;
  std::int32_t keptSw = 0, keptSh = 0, keptDw = 0, keptDh = 0;

  // The list for (n, s) at scale n / s, built on first use; null when it cannot be built.
  Entry* Find(std::int32_t n, std::int32_t s) {
    ++useCounter;
    Entry* victim = &entries[0];
    for (Entry& e : entries) {
      if (e.n == n && e.s == s) {
        e.lastUse = useCounter;
        return &e;
      }
      if (e.lastUse < victim->lastUse) victim = &e;
    }
    victim->n = victim->s = 0;
    if (!CalcContributions(n, s, double(n) / double(s), BilinearFilter{}, &victim->list)) return nullptr;
    victim->plan.Build(victim->list);
    victim->n = n;
    victim->s = s;
    victim->lastUse = useCounter;
    return victim;
  }
};

ScaleWorkspace::ScaleWorkspace() = default;
ScaleWorkspace::~ScaleWorkspace() = default;

bool ScaleWorkspace::Reduce(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth,
                            std::int32_t sourceHeight, std::uint16_t* target, std::int32_t targetWidth,
                            std::int32_t targetHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return false;
  try {
    if (!impl_) impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    const std::size_t middle = std::size_t(targetWidth) * std::size_t(sourceHeight);
    if (m.intermediate.size() < middle) m.intermediate.resize(middle);
    Impl::Entry* across = m.Find(targetWidth, sourceWidth);
    if (!across) return false;
    Impl::Entry* down = m.Find(targetHeight, sourceHeight);
    if (!down) return false;
    if (!m.scratch.ReservePortable(sourceWidth, targetWidth, down->list.windowSize)) return false;
    if (path != ScalerPath::Portable && !m.scratch.Reserve(sourceWidth, targetWidth)) path = ScalerPath::Portable;
    simd::ReduceWith(path, source, sourceWidth, sourceHeight, m.intermediate.data(), target, across->list,
                     across->plan, down->list, down->plan, m.scratch);
    m.kept = true;
    m.keptSource = source;
    m.keptTarget = target;
    m.keptSw = sourceWidth;
    m.keptSh = sourceHeight;
    m.keptDw = targetWidth;
    m.keptDh = targetHeight;
    return true;
  } catch (const std::bad_alloc&) {
    impl_.reset();
    return false;
  }
}

namespace {

// The destination pixels [first, end) of a list whose taps reach source pixels [a, b): the lists
// run left to right, so both ends are found by bisection.
void Reach(const ContributionList& l, std::int32_t a, std::int32_t b, std::int32_t* first, std::int32_t* end) {
  *first = std::int32_t(std::lower_bound(l.right.begin(), l.right.end(), a) - l.right.begin());
  *end = std::int32_t(std::upper_bound(l.left.begin(), l.left.end(), b - 1) - l.left.begin());
}

}  // namespace

bool ScaleWorkspace::ReducePart(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth,
                                std::int32_t sourceHeight, std::uint16_t* target, std::int32_t targetWidth,
                                std::int32_t targetHeight, const ChangedArea& changed, ChangedArea* redrawn) {
  redrawn->Clear();
  const bool same = impl_ && impl_->kept && impl_->keptSource == source && impl_->keptTarget == target &&
                    impl_->keptSw == sourceWidth && impl_->keptSh == sourceHeight && impl_->keptDw == targetWidth &&
                    impl_->keptDh == targetHeight;
  if (!same) {
    if (!Reduce(path, source, sourceWidth, sourceHeight, target, targetWidth, targetHeight)) return false;
    redrawn->Add(PixelRect{0, 0, targetWidth, targetHeight});
    return true;
  }
  Impl& m = *impl_;
  // The lists are cached: these finds cannot fail now that the whole reduction ran at these sizes.
  Impl::Entry* across = m.Find(targetWidth, sourceWidth);
  Impl::Entry* down = m.Find(targetHeight, sourceHeight);
  if (!across || !down) {
    m.kept = false;
    return false;
  }
  struct Part {
    std::int32_t y0, y1, u0, u1, v0, v1;
  } parts[ChangedArea::kMaxRects];
  int count = 0;
  for (int i = 0; i < changed.count; ++i) {
    const PixelRect& r = changed.rects[i];
    const std::int32_t x0 = std::max(r.left, 0), x1 = std::min(r.right, sourceWidth);
    const std::int32_t y0 = std::max(r.top, 0), y1 = std::min(r.bottom, sourceHeight);
    if (x0 >= x1 || y0 >= y1) continue;
    Part p{y0, y1, 0, 0, 0, 0};
    Reach(across->list, x0, x1, &p.u0, &p.u1);
    Reach(down->list, y0, y1, &p.v0, &p.v1);
    if (p.u0 >= p.u1) continue;
    parts[count++] = p;
  }
  // Every changed intermediate row first: a target row reads the intermediate rows of its taps,
  // which another part may have changed.
  if (path != ScalerPath::Portable && !m.scratch.Reserve(sourceWidth, targetWidth)) path = ScalerPath::Portable;
  for (int i = 0; i < count; ++i)
    simd::ScaleRowsPartWith(path, source, sourceWidth, parts[i].y0, parts[i].y1, m.intermediate.data(),
                            across->list, across->plan, m.scratch, parts[i].u0, parts[i].u1);
  for (int i = 0; i < count; ++i) {
    if (parts[i].v0 >= parts[i].v1) continue;
    simd::ScaleColumnsPartWith(path, m.intermediate.data(), targetWidth, target, down->list, down->plan,
                               parts[i].v0, parts[i].v1, parts[i].u0, parts[i].u1);
    redrawn->Add(PixelRect{parts[i].u0, parts[i].v0, parts[i].u1, parts[i].v1});
  }
  return true;
}

void ScaleWorkspace::Forget() {
  if (impl_) impl_->kept = false;
}

void ScaleWorkspace::Release() { impl_.reset(); }

}  // namespace kestrin

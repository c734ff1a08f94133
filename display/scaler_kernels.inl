// The SIMD passes, written once over a vector type. Included by scaler_sse2.cpp (V = 128 bits,
// 8 units) and scaler_avx2.cpp (V = 256 bits, 16 units), each of which first defines V, kLanes
// and the operations below inside an anonymous namespace; the file ends with that instruction
// set's entry points (scaler_simd.h). Nothing here may use the standard
// library: its inline functions would be compiled with this file's instruction set and could be
// picked by the linker for callers on processors without it.
//
// The vertical pass filters whole rows: for a destination row, the pairs of source rows with
// their weight pieces, kLanes pixels at a time. The horizontal pass turns kLanes source rows into
// columns (8 x 8 transposes, in each 128-bit lane), filters the columns the same way, and turns
// the results back into rows.

namespace {

// The filtered pixel from the pairs of one destination; fetch(i) gives kLanes units of source
// line i.
template <class Fetch>
inline V CombineLanes(const std::int32_t* index, const std::int32_t* weight, std::int32_t pairs, Fetch fetch) {
  // The sums start at the rounding half; green is summed in place (<< 5), so its half is too.
  const V half = Set32(std::int32_t(kRounding)), greenHalf = Set32(std::int32_t(kRounding << 5));
  V rl = half, rh = half, gl = greenHalf, gh = greenHalf, bl = half, bh = half;
  const V blue = Set16(0x001F), green = Set16(0x07E0);
  for (std::int32_t i = 0; i < pairs; ++i) {
    const V a = fetch(index[2 * i]);
    const V b = fetch(index[2 * i + 1]);
    const V w = Set32(weight[i]);
    const V ar = Srli16<11>(a), br = Srli16<11>(b);
    rl = Add32(rl, Madd(Unpacklo16(ar, br), w));
    rh = Add32(rh, Madd(Unpackhi16(ar, br), w));
    const V ag = And(a, green), bg = And(b, green);
    gl = Add32(gl, Madd(Unpacklo16(ag, bg), w));
    gh = Add32(gh, Madd(Unpackhi16(ag, bg), w));
    const V ab = And(a, blue), bb = And(b, blue);
    bl = Add32(bl, Madd(Unpacklo16(ab, bb), w));
    bh = Add32(bh, Madd(Unpackhi16(ab, bb), w));
  }
  // Green was summed in place (<< 5): its shifted sum keeps the field's bits and drops the rest.
  const V r = Packs32(Srli32<16>(rl), Srli32<16>(rh));
  const V g = And(Packs32(Srli32<16>(gl), Srli32<16>(gh)), green);
  const V b = Packs32(Srli32<16>(bl), Srli32<16>(bh));
  return Or(Or(Slli16<11>(r), g), b);
}

// The same for one pixel.
template <class Fetch>
inline std::uint16_t CombineOne(const std::int32_t* index, const std::int32_t* weight, std::int32_t pairs,
                                Fetch fetch) {
  std::int32_t r = kRounding, g = kRounding, b = kRounding;
  for (std::int32_t i = 0; i < pairs; ++i) {
    const std::int32_t a = fetch(index[2 * i]), c = fetch(index[2 * i + 1]);
    const std::int32_t wa = weight[i] & 0xFFFF, wc = (weight[i] >> 16) & 0xFFFF;
    r += wa * (a >> 11) + wc * (c >> 11);
    g += wa * ((a >> 5) & 63) + wc * ((c >> 5) & 63);
    b += wa * (a & 31) + wc * (c & 31);
  }
  return std::uint16_t((r >> 16) << 11 | (g >> 16) << 5 | (b >> 16));
}

// Transposes, within each 128-bit lane, the 8 x 8 block of units held by v[0..7].
inline void Transpose8(V* v) {
  const V t0 = Unpacklo16(v[0], v[1]), t1 = Unpackhi16(v[0], v[1]);
  const V t2 = Unpacklo16(v[2], v[3]), t3 = Unpackhi16(v[2], v[3]);
  const V t4 = Unpacklo16(v[4], v[5]), t5 = Unpackhi16(v[4], v[5]);
  const V t6 = Unpacklo16(v[6], v[7]), t7 = Unpackhi16(v[6], v[7]);
  const V u0 = Unpacklo32(t0, t2), u1 = Unpackhi32(t0, t2);
  const V u2 = Unpacklo32(t1, t3), u3 = Unpackhi32(t1, t3);
  const V u4 = Unpacklo32(t4, t6), u5 = Unpackhi32(t4, t6);
  const V u6 = Unpacklo32(t5, t7), u7 = Unpackhi32(t5, t7);
  v[0] = Unpacklo64(u0, u4);
  v[1] = Unpackhi64(u0, u4);
  v[2] = Unpacklo64(u1, u5);
  v[3] = Unpackhi64(u1, u5);
  v[4] = Unpacklo64(u2, u6);
  v[5] = Unpackhi64(u2, u6);
  v[6] = Unpacklo64(u3, u7);
  v[7] = Unpackhi64(u3, u7);
}

// Destination row y of the vertical pass.
inline void ColumnsRow(const std::uint16_t* source, std::int32_t width, std::uint16_t* target, PlanView plan,
                       std::int32_t y) {
  const std::int32_t* index = plan.index + 2 * plan.start[y];
  const std::int32_t* weight = plan.weight + plan.start[y];
  const std::int32_t pairs = plan.start[y + 1] - plan.start[y];
  std::uint16_t* out = target + std::ptrdiff_t(y) * width;
  std::int32_t x = 0;
  for (; x + kLanes <= width; x += kLanes)
    Store(out + x, CombineLanes(index, weight, pairs,
                                [&](std::int32_t r) { return Load(source + std::ptrdiff_t(r) * width + x); }));
  for (; x < width; ++x)
    out[x] = CombineOne(index, weight, pairs, [&](std::int32_t r) -> std::int32_t {
      return source[std::ptrdiff_t(r) * width + x];
    });
}

void ColumnsKernel(const std::uint16_t* source, std::int32_t width, std::uint16_t* target, PlanView plan) {
  for (std::int32_t y = 0; y < plan.n; ++y) ColumnsRow(source, width, target, plan, y);
}

// The strip of kLanes source rows from y0 of the horizontal pass.
void RowsStrip(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t y0, std::uint16_t* target,
               std::int32_t targetWidth, PlanView plan, std::uint16_t* columns, std::uint16_t* outputs) {
  const std::uint16_t* rows = source + std::ptrdiff_t(y0) * sourceWidth;
  const std::ptrdiff_t half = std::ptrdiff_t(8) * sourceWidth;  // from row r to row r + 8
  std::int32_t c = 0;
  for (; c + 8 <= sourceWidth; c += 8) {
    V v[8];
    for (int i = 0; i < 8; ++i) v[i] = LoadRows(rows + std::ptrdiff_t(i) * sourceWidth + c, half);
    Transpose8(v);
    for (int i = 0; i < 8; ++i) Store(columns + std::ptrdiff_t(c + i) * kLanes, v[i]);
  }
  for (; c < sourceWidth; ++c)
    for (int r = 0; r < kLanes; ++r) columns[std::ptrdiff_t(c) * kLanes + r] = rows[std::ptrdiff_t(r) * sourceWidth + c];

  for (std::int32_t x = 0; x < targetWidth; ++x) {
    const std::int32_t* index = plan.index + 2 * plan.start[x];
    const std::int32_t* weight = plan.weight + plan.start[x];
    const std::int32_t pairs = plan.start[x + 1] - plan.start[x];
    Store(outputs + std::ptrdiff_t(x) * kLanes,
          CombineLanes(index, weight, pairs, [&](std::int32_t i) { return Load(columns + std::ptrdiff_t(i) * kLanes); }));
  }

  std::uint16_t* out = target + std::ptrdiff_t(y0) * targetWidth;
  const std::ptrdiff_t outHalf = std::ptrdiff_t(8) * targetWidth;
  std::int32_t x = 0;
  for (; x + 8 <= targetWidth; x += 8) {
    V v[8];
    for (int i = 0; i < 8; ++i) v[i] = Load(outputs + std::ptrdiff_t(x + i) * kLanes);
    Transpose8(v);
    for (int i = 0; i < 8; ++i) StoreRows(out + std::ptrdiff_t(i) * targetWidth + x, outHalf, v[i]);
  }
  for (; x < targetWidth; ++x)
    for (int r = 0; r < kLanes; ++r) out[std::ptrdiff_t(r) * targetWidth + x] = outputs[std::ptrdiff_t(x) * kLanes + r];
}

// Returns the number of rows done: whole strips of kLanes rows.
std::int32_t RowsKernel(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                        std::uint16_t* target, std::int32_t targetWidth, PlanView plan, std::uint16_t* columns,
                        std::uint16_t* outputs) {
  std::int32_t y0 = 0;
  for (; y0 + kLanes <= sourceHeight; y0 += kLanes)
    RowsStrip(source, sourceWidth, y0, target, targetWidth, plan, columns, outputs);
  return y0;
}

// The rows below the last whole strip, one pixel at a time.
void ScaleRowsTail(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                   std::uint16_t* target, std::int32_t targetWidth, PlanView plan, std::int32_t firstRow) {
  for (std::int32_t y = firstRow; y < sourceHeight; ++y) {
    const std::uint16_t* row = source + std::ptrdiff_t(y) * sourceWidth;
    std::uint16_t* out = target + std::ptrdiff_t(y) * targetWidth;
    for (std::int32_t x = 0; x < targetWidth; ++x)
      out[x] = CombineOne(plan.index + 2 * plan.start[x], plan.weight + plan.start[x],
                          plan.start[x + 1] - plan.start[x], [&](std::int32_t i) -> std::int32_t { return row[i]; });
  }
}

// Both passes, interleaved: each destination row is filtered as soon as the intermediate rows
// it reads are done, while they are still in the cache. The same sums as the passes one after
// the other.
void ReduceKernel(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                  std::uint16_t* intermediate, std::int32_t targetWidth, std::uint16_t* target, PlanView across,
                  PlanView down, const std::int32_t* downRight, std::uint16_t* columns, std::uint16_t* outputs) {
  std::int32_t y = 0;
  std::int32_t y0 = 0;
  for (; y0 + kLanes <= sourceHeight; y0 += kLanes) {
    RowsStrip(source, sourceWidth, y0, intermediate, targetWidth, across, columns, outputs);
    for (; y < down.n && downRight[y] < y0 + kLanes; ++y) ColumnsRow(intermediate, targetWidth, target, down, y);
  }
  ScaleRowsTail(source, sourceWidth, sourceHeight, intermediate, targetWidth, across, y0);
  for (; y < down.n; ++y) ColumnsRow(intermediate, targetWidth, target, down, y);
}

}  // namespace

// The entry points of the including file's instruction set (scaler_simd.h).

void ScaleRows(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
               std::uint16_t* target, std::int32_t targetWidth, PlanView plan, std::uint16_t* columns,
               std::uint16_t* outputs) {
  const std::int32_t done =
      RowsKernel(source, sourceWidth, sourceHeight, target, targetWidth, plan, columns, outputs);
  ScaleRowsTail(source, sourceWidth, sourceHeight, target, targetWidth, plan, done);
}

void ScaleColumns(const std::uint16_t* source, std::int32_t width, std::uint16_t* target, PlanView plan) {
  ColumnsKernel(source, width, target, plan);
}

void Reduce(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
            std::uint16_t* intermediate, std::int32_t targetWidth, std::uint16_t* target, PlanView across,
            PlanView down, const std::int32_t* downRight, std::uint16_t* columns, std::uint16_t* outputs) {
  ReduceKernel(source, sourceWidth, sourceHeight, intermediate, targetWidth, target, across, down, downRight, columns,
               outputs);
}

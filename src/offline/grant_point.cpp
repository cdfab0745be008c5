/*
 * Recovers x from an encoded y and a sign bit by solving the curve equation x^2 = (y^2 - 1) / (d
 * y^2 + 1) modulo p = 2^255 - 19. The bytes are first checked to be below p, then split into
 * limbs; a single large power gives a candidate root, which is tested and corrected before its
 * sign is chosen. Limb arithmetic leaves values only loosely reduced, so comparisons and results
 * go through fe_to_bytes, which gives each element one form.
 */
#include "offline/grant_point.hpp"

namespace pelvarok {
namespace {

// Field elements of GF(2^255 - 19) in five 51-bit limbs. Speed hardly
// matters (one decoding per key), clarity does.
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;
constexpr u64 kMask51 = (u64{1} << 51) - 1;
using Bytes = std::array<std::uint8_t, 32>;

// The value is the sum of v[i] * 2^(51 i). Limbs may run slightly over 51 bits and one element has
// several forms, so never compare limbs directly.
struct Fe {
  u64 v[5];
};

constexpr Fe fe_small(u64 n) { return Fe{{n, 0, 0, 0, 0}}; }

u64 load64(const std::uint8_t* p) {
  u64 r = 0;
  for (int i = 7; i >= 0; --i) r = (r << 8) | p[i];
  return r;
}

void store64(std::uint8_t* p, u64 w) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

Fe fe_from_bytes(const Bytes& s) {  // the low 255 bits
  const u64 w0 = load64(&s[0]), w1 = load64(&s[8]), w2 = load64(&s[16]);
  const u64 w3 = load64(&s[24]) & 0x7fffffffffffffffULL;
  // Limbs start at bits 0, 51, 102, 153 and 204. The second, for example, takes the top 13 bits of
  // w0 and the low 38 of w1.
  return Fe{{w0 & kMask51, ((w0 >> 51) | (w1 << 13)) & kMask51, ((w1 >> 38) | (w2 << 26)) & kMask51,
             ((w2 >> 25) | (w3 << 39)) & kMask51, (w3 >> 12) & kMask51}};
}

void fe_carry(Fe& f) {
  for (int i = 0; i < 4; ++i) {
    f.v[i + 1] += f.v[i] >> 51;
    f.v[i] &= kMask51;
  }
  // 2^255 equals 19 modulo p, so what leaves the top limb returns to the bottom one times 19. That
  // may overfill limb 0, hence one more carry into limb 1.
  f.v[0] += 19 * (f.v[4] >> 51);
  f.v[4] &= kMask51;
  f.v[1] += f.v[0] >> 51;
  f.v[0] &= kMask51;
}

Fe fe_add(const Fe& a, const Fe& b) {
  Fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
  fe_carry(r);
  return r;
}

Fe fe_sub(const Fe& a, const Fe& b) {
  // a + 4p - b keeps every limb positive for carried inputs.
  constexpr u64 k4p0 = 4 * ((u64{1} << 51) - 19), k4pi = 4 * ((u64{1} << 51) - 1);
  // Adding 4p does not change the value modulo p.
  Fe r;
  r.v[0] = a.v[0] + k4p0 - b.v[0];
  for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + k4pi - b.v[i];
  fe_carry(r);
  return r;
}

Fe fe_mul(const Fe& a, const Fe& b) {
  const u64 *x = a.v, *y = b.v;
  // A product x[i] * y[j] with i + j of 5 or more weighs at least 2^255 and wraps with factor 19:
  // x[1] * y[4] lands in r0 as 19 times itself.
  const u64 y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
  u128 r0 = (u128)x[0] * y[0] + (u128)x[1] * y4 + (u128)x[2] * y3 + (u128)x[3] * y2 + (u128)x[4] * y1;
  u128 r1 = (u128)x[0] * y[1] + (u128)x[1] * y[0] + (u128)x[2] * y4 + (u128)x[3] * y3 + (u128)x[4] * y2;
  u128 r2 = (u128)x[0] * y[2] + (u128)x[1] * y[1] + (u128)x[2] * y[0] + (u128)x[3] * y4 + (u128)x[4] * y3;
  u128 r3 = (u128)x[0] * y[3] + (u128)x[1] * y[2] + (u128)x[2] * y[1] + (u128)x[3] * y[0] + (u128)x[4] * y4;
  u128 r4 = (u128)x[0] * y[4] + (u128)x[1] * y[3] + (u128)x[2] * y[2] + (u128)x[3] * y[1] + (u128)x[4] * y[0];
  r1 += r0 >> 51;
  r2 += r1 >> 51;
  r3 += r2 >> 51;
  r4 += r3 >> 51;
  const u128 t = (u128)(static_cast<u64>(r0) & kMask51) + (r4 >> 51) * 19;
  Fe r{{static_cast<u64>(t) & kMask51, (static_cast<u64>(r1) & kMask51) + static_cast<u64>(t >> 51),
        static_cast<u64>(r2) & kMask51, static_cast<u64>(r3) & kMask51, static_cast<u64>(r4) & kMask51}};
  fe_carry(r);
  return r;
}

Bytes fe_to_bytes(Fe f) {  // the canonical encoding, below p
  fe_carry(f);
  fe_carry(f);
  // q becomes 1 exactly when f is at least p, that is when f + 19 reaches 2^255. For f = p, adding
  // 19 gives 2^255, and masking the top limb below leaves 0.
  u64 q = (f.v[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (f.v[i] + q) >> 51;
  f.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    f.v[i + 1] += f.v[i] >> 51;
    f.v[i] &= kMask51;
  }
  f.v[4] &= kMask51;
  Bytes out{};
  store64(&out[0], f.v[0] | (f.v[1] << 51));
  store64(&out[8], (f.v[1] >> 13) | (f.v[2] << 38));
  store64(&out[16], (f.v[2] >> 26) | (f.v[3] << 25));
  store64(&out[24], (f.v[3] >> 39) | (f.v[4] << 12));
  return out;
}

bool fe_equal(const Fe& a, const Fe& b) { return fe_to_bytes(a) == fe_to_bytes(b); }
bool fe_is_zero(const Fe& a) { return fe_to_bytes(a) == Bytes{}; }

// a raised to a 256-bit exponent given as little-endian bytes.
Fe fe_pow(const Fe& a, const Bytes& exponent) {
  Fe r = fe_small(1);
  // Square and multiply from the highest bit down; leading zero bits merely square 1.
  for (int bit = 255; bit >= 0; --bit) {
    r = fe_mul(r, r);
    if ((exponent[bit / 8] >> (bit % 8)) & 1) r = fe_mul(r, a);
  }
  return r;
}

// 0xff in bytes 1..30 with the given first and last bytes: the exponents
// below all have this shape.
constexpr Bytes exponent_bytes(std::uint8_t low, std::uint8_t high) {
  Bytes e{};
  for (auto& b : e) b = 0xff;
  e[0] = low;
  e[31] = high;
  return e;
}

// Raising to p - 2 inverts a nonzero element, by Fermat's little theorem.
constexpr Bytes kPMinus2 = exponent_bytes(0xeb, 0x7f);          // 2^255 - 21
constexpr Bytes kPMinus5Over8 = exponent_bytes(0xfd, 0x0f);     // 2^252 - 3
constexpr Bytes kPMinus1Over4 = exponent_bytes(0xfb, 0x1f);     // 2^253 - 5
constexpr Bytes kP = exponent_bytes(0xed, 0x7f);                // 2^255 - 19

struct Constants {
  Fe d;        // -121665 / 121666
  Fe sqrt_m1;  // 2^((p-1)/4), a square root of -1
};

// Computed on the first call and shared afterwards; initialisation of a local static is
// thread-safe.
const Constants& constants() {
  static const Constants c = [] {
    const Fe inv = fe_pow(fe_small(121666), kPMinus2);
    return Constants{fe_sub(fe_small(0), fe_mul(fe_small(121665), inv)), fe_pow(fe_small(2), kPMinus1Over4)};
  }();
  return c;
}

// The low 255 bits of s are at least p.
bool not_canonical(const Bytes& s) {
  for (int i = 31; i >= 0; --i) {
    // The top bit of the last byte is the sign of x, not part of y, so it is left out of the
    // comparison.
    const std::uint8_t b = i == 31 ? static_cast<std::uint8_t>(s[i] & 0x7f) : s[i];
    if (b != kP[i]) return b > kP[i];
  }
  return true;  // equal to p
}

}  // namespace

std::optional<EdwardsPoint> decode_edwards_point(const Bytes& encoded) {
  if (not_canonical(encoded)) return std::nullopt;
  const bool sign = (encoded[31] >> 7) != 0;
  const Fe y = fe_from_bytes(encoded);
  const Fe one = fe_small(1);
  const Fe y2 = fe_mul(y, y);
  const Fe u = fe_sub(y2, one);
  const Fe v = fe_add(fe_mul(constants().d, y2), one);
  // x = u v^3 (u v^7)^((p-5)/8), the candidate square root of u / v.
  const Fe v3 = fe_mul(fe_mul(v, v), v);
  const Fe v7 = fe_mul(fe_mul(v3, v3), v);
  Fe x = fe_mul(fe_mul(u, v3), fe_pow(fe_mul(u, v7), kPMinus5Over8));
  const Fe vx2 = fe_mul(v, fe_mul(x, x));
  if (fe_equal(vx2, u)) {
    // x is a root.
  } else if (fe_equal(vx2, fe_sub(fe_small(0), u))) {
    // Here v x^2 is -u, and multiplying x by a root of -1 flips the sign of its square.
    x = fe_mul(x, constants().sqrt_m1);
  } else {
    // Neither case holds, so u / v has no square root and no point has this y.
    return std::nullopt;
  }
  if (fe_is_zero(x) && sign) return std::nullopt;
  Bytes xb = fe_to_bytes(x);
  // p is odd, so x and p - x differ in their low bit, and the sign bit picks one of them.
  if (((xb[0] & 1) != 0) != sign) xb = fe_to_bytes(fe_sub(fe_small(0), x));
  return EdwardsPoint{xb, fe_to_bytes(y)};
}

}  // namespace pelvarok

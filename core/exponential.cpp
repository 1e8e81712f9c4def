// exp(x) = 2^k * 2^(j/64) * exp(t), 0 <= t < ln2/64, in 128-bit fixed point
// with a proven error bound; when the bound does not decide the rounding
// (about once in 2^40 arguments) or |x| >= 1024, the same is done in
// multi-word fixed point at growing precision until it does. exp(x) is
// never the midpoint of two ExtendedReals for x != 0 (it is transcendental),
// so the loop ends.

#include "core/exponential.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace nipt {
namespace {

using u64 = std::uint64_t;
using i64 = std::int64_t;
__extension__ typedef unsigned __int128 u128;

// An ExtendedReal from its significand (explicit integer bit) and biased exponent.
ExtendedReal FromBits(u64 significand, unsigned biased) {
  unsigned char bytes[sizeof(ExtendedReal)] = {};
  const std::uint16_t se = static_cast<std::uint16_t>(biased);
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &se, 2);
  ExtendedReal v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// |x| = m * 2^e.
void Split(ExtendedReal x, u64& m, int& e) {
  unsigned char bytes[sizeof(ExtendedReal)];
  std::memcpy(bytes, &x, sizeof x);
  std::uint16_t se;
  std::memcpy(&m, bytes, 8);
  std::memcpy(&se, bytes + 8, 2);
  const int biased = se & 0x7FFF;
  e = (biased == 0 ? 1 : biased) - 16383 - 63;
}

constexpr int kMinLsbExponent = -16445;  // the smallest subnormal is 2^-16445

// m * 2^lsb rounded already; m may be 2^64 after a carry. The finite result
// or +inf.
ExtendedReal Assemble(u128 m, int lsb) {
  if (m >> 64) {
    m >>= 1;
    ++lsb;
  }
  if (m == 0) return 0;
  const u64 s = static_cast<u64>(m);
  if (s >> 63) {
    const int biased = lsb + 63 + 16383;
    if (biased >= 0x7FFF) return std::numeric_limits<ExtendedReal>::infinity();
    return FromBits(s, static_cast<unsigned>(biased));
  }
  return FromBits(s, 0);  // subnormal: lsb is the smallest
}

// ---------------------------------------------------------------------------
// Multi-word fixed point: value = w * 2^-(64 * frac), one more word for the
// integer part. Every operation truncates.

class Fixed {
 public:
  explicit Fixed(int frac) : frac_(frac), w_(static_cast<std::size_t>(frac) + 1, 0) {}

  static Fixed PowerOfTwo(int frac, int bit) {  // 2^(bit - 64 frac)
    Fixed f(frac);
    f.w_[static_cast<std::size_t>(bit / 64)] = u64{1} << (bit % 64);
    return f;
  }
  // m * 2^e, which must be a multiple of 2^-(64 frac) and below 2^64.
  static Fixed FromBinary(int frac, u64 m, int e) {
    Fixed f(frac);
    const int pos = e + f.Bits();
    if (pos < 0) throw std::logic_error("exponential: argument below the fixed-point grid");
    const std::size_t w = static_cast<std::size_t>(pos / 64);
    const int r = pos % 64;
    f.w_[w] = m << r;
    if (r && w + 1 < f.w_.size()) f.w_[w + 1] = m >> (64 - r);
    return f;
  }

  int Bits() const { return 64 * frac_; }
  int Frac() const { return frac_; }

  void Add(const Fixed& o) {
    u64 carry = 0;
    for (std::size_t i = 0; i < w_.size(); ++i) {
      const u128 s = u128{w_[i]} + o.w_[i] + carry;
      w_[i] = static_cast<u64>(s);
      carry = static_cast<u64>(s >> 64);
    }
  }
  void Sub(const Fixed& o) {  // requires *this >= o
    u64 borrow = 0;
    for (std::size_t i = 0; i < w_.size(); ++i) {
      const u128 d = u128{w_[i]} - o.w_[i] - borrow;
      w_[i] = static_cast<u64>(d);
      borrow = static_cast<u64>(d >> 64) & 1;
    }
  }
  void AddUnits(u64 n) {
    Fixed u(frac_);
    u.w_[0] = n;
    Add(u);
  }
  void SubUnits(u64 n) {
    Fixed u(frac_);
    u.w_[0] = n;
    Sub(u);
  }
  void MulSmall(u64 f) {
    u64 carry = 0;
    for (u64& x : w_) {
      const u128 p = u128{x} * f + carry;
      x = static_cast<u64>(p);
      carry = static_cast<u64>(p >> 64);
    }
  }
  void DivSmall(u64 d) {
    u64 rem = 0;
    for (std::size_t i = w_.size(); i-- > 0;) {
      const u128 cur = (u128{rem} << 64) | w_[i];
      w_[i] = static_cast<u64>(cur / d);
      rem = static_cast<u64>(cur % d);
    }
  }
  static Fixed Mul(const Fixed& a, const Fixed& b) {
    const std::size_t n = a.w_.size();
    std::vector<u64> p(2 * n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      u64 carry = 0;
      for (std::size_t j = 0; j < n; ++j) {
        const u128 t = u128{a.w_[i]} * b.w_[j] + p[i + j] + carry;
        p[i + j] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
      }
      p[i + n] = carry;
    }
    Fixed r(a.frac_);
    for (std::size_t i = 0; i < n; ++i) r.w_[i] = p[i + static_cast<std::size_t>(a.frac_)];
    return r;
  }
  int Compare(const Fixed& o) const {
    for (std::size_t i = w_.size(); i-- > 0;)
      if (w_[i] != o.w_[i]) return w_[i] < o.w_[i] ? -1 : 1;
    return 0;
  }
  bool TestBit(int i) const {
    if (i < 0 || i >= 64 * static_cast<int>(w_.size())) return false;
    return (w_[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1;
  }
  bool AnyBitBelow(int n) const {
    const std::size_t words = std::min(static_cast<std::size_t>(std::max(n, 0) / 64), w_.size());
    for (std::size_t i = 0; i < words; ++i)
      if (w_[i]) return true;
    for (int i = 64 * static_cast<int>(words); i < n; ++i)
      if (TestBit(i)) return true;
    return false;
  }
  int Leading() const {
    for (std::size_t i = w_.size(); i-- > 0;)
      if (w_[i]) return 64 * static_cast<int>(i) + 63 - std::countl_zero(w_[i]);
    return -1;
  }
  // The 64 bits from bit p upwards (p >= 0).
  u64 BitsFrom(int p) const {
    u64 r = 0;
    for (int i = 0; i < 64; ++i)
      if (TestBit(p + i)) r |= u64{1} << i;
    return r;
  }
  u128 Top128(int scale) const {  // floor(value * 2^scale), value * 2^scale < 2^128
    u128 r = 0;
    const int shift = Bits() - scale;
    for (int i = 0; i < 128; ++i)
      if (TestBit(shift + i)) r |= u128{1} << i;
    return r;
  }

 private:
  int frac_;
  std::vector<u64> w_;
};

// value * 2^k rounded to the nearest ExtendedReal, ties to even.
ExtendedReal RoundFixed(const Fixed& y, int k) {
  const int lead = y.Leading();
  if (lead < 0) return 0;
  const int b = lead - y.Bits() + k;  // 2^b <= value < 2^(b+1)
  const int lsb = std::max(b - 63, kMinLsbExponent);
  const int p = lsb - k + y.Bits();  // the bit of y that becomes the last kept bit
  if (p <= 0) throw std::logic_error("exponential: fixed point too short for the result");
  const u64 m = y.BitsFrom(p);
  const bool half = y.TestBit(p - 1), sticky = y.AnyBitBelow(p - 1);
  const bool up = half && (sticky || (m & 1));
  return Assemble(u128{m} + up, lsb);
}

// ln 2 = sum 1/(n 2^n), each term truncated: below by at most Bits() + 2 units.
Fixed ComputeLn2(int frac) {
  Fixed sum(frac);
  for (int n = 1; n <= 64 * frac; ++n) {
    Fixed term = Fixed::PowerOfTwo(frac, 64 * frac - n);
    term.DivSmall(static_cast<u64>(n));
    sum.Add(term);
  }
  return sum;
}

const Fixed& Ln2(int frac) {
  // Thread-safe once each; the larger ones are only ever needed for the
  // rare hard arguments.
  switch (frac) {
    case 4: { static const Fixed v = ComputeLn2(4); return v; }
    case 8: { static const Fixed v = ComputeLn2(8); return v; }
    case 16: { static const Fixed v = ComputeLn2(16); return v; }
    case 32: { static const Fixed v = ComputeLn2(32); return v; }
    default: { thread_local Fixed v(1); if (v.Frac() != frac) v = ComputeLn2(frac); return v; }
  }
}

// exp(r) for 0 <= r < 1 by the nested Taylor series 1 + r(1 + r/2(1 + ...)).
// At most 7 units off, beyond what r's own error gives.
Fixed ExpSeries(const Fixed& r) {
  const int frac = r.Frac();
  // (n+1)! >= 2^(bits + 4): the omitted terms are below one unit.
  int n = 0, log2Factorial = 0;
  while (log2Factorial < r.Bits() + 4) {
    ++n;
    log2Factorial += 63 - std::countl_zero(static_cast<u64>(n + 1));
  }
  const Fixed one = Fixed::PowerOfTwo(frac, 64 * frac);
  Fixed p = one;
  for (int j = n; j >= 1; --j) {
    Fixed q = Fixed::Mul(r, p);
    q.DivSmall(static_cast<u64>(j));
    q.Add(one);
    p = q;
  }
  return p;
}

// One attempt at 64 * frac fractional bits. False if the error bound leaves
// the rounding open.
bool TryExpSlow(ExtendedReal x, int frac, ExtendedReal& out) {
  u64 m;
  int e;
  Split(x, m, e);
  const bool negative = std::signbit(x);
  const Fixed& ln2 = Ln2(frac);
  const Fixed ax = Fixed::FromBinary(frac, m, e);

  // k = floor(x / ln2); r = x - k ln2 in [0, ln2) with the computed ln2.
  const ExtendedReal estimate = std::fabs(x) * 1.44269504088896340736L;
  i64 kk = static_cast<i64>(estimate) + (negative ? 1 : 0);
  Fixed p = ln2;
  p.MulSmall(static_cast<u64>(kk));
  Fixed r(frac);
  if (!negative) {
    while (p.Compare(ax) > 0) { --kk; p.Sub(ln2); }
    for (;;) {
      Fixed next = p;
      next.Add(ln2);
      if (next.Compare(ax) > 0) break;
      p = next;
      ++kk;
    }
    r = ax;
    r.Sub(p);
  } else {
    while (p.Compare(ax) < 0) { ++kk; p.Add(ln2); }
    for (;;) {
      if (kk == 0) break;
      Fixed prev = p;
      prev.Sub(ln2);
      if (prev.Compare(ax) < 0) break;
      p = prev;
      --kk;
    }
    r = p;
    r.Sub(ax);
  }
  const i64 k = negative ? -kk : kk;

  // ln2 is low by at most bits + 2 units, so r is off by |k| times that;
  // exp(r) < 2 doubles it; the series adds 7 and the rounding of ln2 is
  // covered with a unit to spare.
  const u64 bound = 2 * static_cast<u64>(kk) * static_cast<u64>(r.Bits() + 2) + 8;
  const Fixed y = ExpSeries(r);
  Fixed lo = y, hi = y;
  lo.SubUnits(bound);
  hi.AddUnits(bound);
  const ExtendedReal a = RoundFixed(lo, static_cast<int>(k));
  const ExtendedReal b = RoundFixed(hi, static_cast<int>(k));
  if (std::memcmp(&a, &b, 10) != 0) return false;
  out = a;
  return true;
}

ExtendedReal ExpSlow(ExtendedReal x, int frac) {
  for (; frac <= 1024; frac *= 2) {
    ExtendedReal v;
    if (TryExpSlow(x, frac, v)) return v;
  }
  throw std::logic_error("exponential: rounding not decided at 65536 bits");
}

// ---------------------------------------------------------------------------
// The fast path: u128 fixed point. Reduction on the grid 2^-108, the rest on
// 2^-126.

constexpr int kReduceBits = 108;
constexpr int kBits = 126;

// floor(a * b / 2^126) for a * b < 2^254.
u128 MulShift(u128 a, u128 b) {
  const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
  const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
  const u128 p00 = u128{a0} * b0, p01 = u128{a0} * b1, p10 = u128{a1} * b0, p11 = u128{a1} * b1;
  const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  const u128 lo = (mid << 64) | static_cast<u64>(p00);
  const u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return (hi << (128 - kBits)) | (lo >> kBits);
}

struct FastTables {
  u128 cHigh;  // floor(ln2/64 * 2^108)
  u64 cLow;    // the next 64 bits
  std::array<u128, 64> twoToJ64;   // 2^(j/64) on 2^-126, at most 1 unit low
  std::array<u128, 16> inverseFactorial;  // 1/i! on 2^-126, truncated
};

constexpr u128 Words(u64 high, u64 low) { return u128{high} << 64 | low; }

constexpr std::array<u128, 16> InverseFactorials() {
  std::array<u128, 16> inverse{};
  for (std::size_t i = 0; i < inverse.size(); ++i) {
    u128 f = 1;
    for (u128 k = 2; k <= i; ++k) f *= k;
    inverse[i] = (u128{1} << kBits) / f;
  }
  return inverse;
}

// What MakeFastTables gives, written out: computing it takes half a
// millisecond, which a run of one sample would pay at its first
// exponential. detail::FastTablesAreTheirDerivation holds the two equal.
constexpr FastTables kFastTables = {
    Words(0x0000002c5c85fdf4, 0x73de6af278ece600),
    0xfcbdabd03cd0c99c,
    {{
    Words(0x4000000000000000, 0x0000000000000000),
    Words(0x40b268f9de0183b9, 0xbdf2b293de8a6f7a),
    Words(0x4166c34c5615d0eb, 0x9f1523ada32905ff),
    Words(0x421d1461d66f2023, 0x0d7c976509fe8ac1),
    Words(0x42d561b3e6243d8a, 0x62e4adc610aa60d9),
    Words(0x438fb0cb4f468808, 0x1d0b93e2bda954ab),
    Words(0x444c0740496d4293, 0xaefc6bb64c633ab1),
    Words(0x450a6abaa4b77ecd, 0x040650ec961b4061),
    Words(0x45cae0f1f545eb73, 0x7df23143ac529e48),
    Words(0x468d6fadbf2dd4f2, 0xda63da4b4720d69b),
    Words(0x47521cc5a2e6a9e0, 0x16e00a2643c1ea62),
    Words(0x4818ee218a3358ee, 0x3bac0a5424a743f1),
    Words(0x48e1e9b9d588e19b, 0x07eb6c70572d64ec),
    Words(0x49ad159789f37495, 0xe99cca074ec92773),
    Words(0x4a7a77d47f7b84b0, 0x97457d6892a8ef2a),
    Words(0x4b4a169b900c2d00, 0x24754db41d4e1162),
    Words(0x4c1bf828c6dc54b7, 0xa356918c17217b7b),
    Words(0x4cf022c9905bfd32, 0x721843659a5afe57),
    Words(0x4dc69cdceaa72a9c, 0x51540bd151e61f8f),
    Words(0x4e9f6cd3967fdba8, 0x6f24a6782874cd85),
    Words(0x4f7a993048d088d6, 0xd0488f84f5dcfee8),
    Words(0x50582887dcb8a7e1, 0x0c96e3cf6d87ecd4),
    Words(0x513821818624b40c, 0x4dbd0277c067ef53),
    Words(0x521a8ad704f3404f, 0x068eda418bc0f0f7),
    Words(0x52ff6b54d8a89c75, 0x0e5ebfb10b88380d),
    Words(0x53e6c9da74b29ab4, 0xcf62da6a81cfb957),
    Words(0x54d0ad5a753e077c, 0x2a0f12761a98fd39),
    Words(0x55bd1cdad49f699b, 0xb2c011d93acf003c),
    Words(0x56ac1f752150a563, 0x24c054647acd1762),
    Words(0x579dbc56b48521ba, 0x6f93080e65d9a819),
    Words(0x5891fac0e95612c7, 0xc3e81bf4b690aec7),
    Words(0x5988e20954889244, 0x9f678a6e3cc528cd),
    Words(0x5a827999fcef3242, 0x2cbec4d9baa55f4f),
    Words(0x5b7ec8f19468bbc8, 0x838b2f86eeaa0d2c),
    Words(0x5c7dd7a3b17dcf74, 0x8dc3cbbc2b35b2d0),
    Words(0x5d7fad59099f22fd, 0xba6a8ce922c9c1c6),
    Words(0x5e8451cfac061b5f, 0x54408fdb3687d7bd),
    Words(0x5f8bccdb3d398841, 0x740ae855e5f85c28),
    Words(0x6096266533384a2b, 0x3e22beacd28043da),
    Words(0x61a3666d124bb203, 0x907642b0945c1d21),
    Words(0x62b39508aa836d6e, 0x9f156864b26ecf9b),
    Words(0x63c6ba6455dcd8ae, 0x609d171cbb6013bf),
    Words(0x64dcdec3371793d1, 0x4070fc950288b4bf),
    Words(0x65f60a7f79393e2e, 0x7a483e47a2f5fb6e),
    Words(0x6712460a8fc24071, 0xf11ac1c7caf96376),
    Words(0x683199ed779592ca, 0x6b6a2e32acd26a81),
    Words(0x69540ec8f895722d, 0x0912472be1ef2014),
    Words(0x6a79ad55e7f6fd0f, 0xac90ef7fd313162d),
    Words(0x6ba27e656b4eb57a, 0x1cd345dcc8169fef),
    Words(0x6cce8ae13c57ebda, 0xff439ef651f095d5),
    Words(0x6dfddbcbed791baa, 0x9ec206ad4f14d532),
    Words(0x6f307a412f074891, 0xee83d16cf423342c),
    Words(0x70666f76154a7088, 0x832c4a8246e999e5),
    Words(0x719fc4b95f452d28, 0x84dff483cacc0776),
    Words(0x72dc8373be41a454, 0x0f2f47a5276dd876),
    Words(0x741cb5281e25ee34, 0x3c8bc868563863ee),
    Words(0x75606373ee921c97, 0x6816bad9b8372a7d),
    Words(0x76a7980f6cca15c2, 0x300696db5325fd89),
    Words(0x77f25ccdee6d7ae5, 0xa32b0e7b4a46dc89),
    Words(0x7940bb9e2cffd89c, 0xf44c054e647a3d25),
    Words(0x7a92be8a92436616, 0x3dce863d76cc07e1),
    Words(0x7be86fb985689ddc, 0x7f486a4b6b07db75),
    Words(0x7d41d96db915019d, 0x3e12dd8a18aebfe6),
    Words(0x7e9f06067a4360ba, 0x429f9d2c98f07701),
    }},
    InverseFactorials(),
};

FastTables MakeFastTables() {
  FastTables t{};
  const Fixed& ln2 = Ln2(4);  // 256 bits, 258 units of 2^-256 at most low
  Fixed c = ln2;
  c.DivSmall(64);
  t.cHigh = c.Top128(kReduceBits);
  t.cLow = c.BitsFrom(c.Bits() - kReduceBits - 64);  // floor(c * 2^172) mod 2^64
  for (int j = 0; j < 64; ++j) {
    Fixed r = c;
    r.MulSmall(static_cast<u64>(j));
    t.twoToJ64[static_cast<std::size_t>(j)] = ExpSeries(r).Top128(kBits);
  }
  t.inverseFactorial = InverseFactorials();
  return t;
}

const FastTables& Tables() { return kFastTables; }

// y * 2^(e - 126) rounded; y > 2^64 and the result a normal number.
ExtendedReal RoundFast(u128 y, int e) {
  const int lead = 127 - (y >> 64 ? std::countl_zero(static_cast<u64>(y >> 64))
                                  : 64 + std::countl_zero(static_cast<u64>(y)));
  const int p = lead - 63;
  const u64 m = static_cast<u64>(y >> p);
  const u128 rest = y & ((u128{1} << p) - 1), half = u128{1} << (p - 1);
  const bool up = rest > half || (rest == half && (m & 1));
  return Assemble(u128{m} + up, p + e - kBits);
}

// False when the bound does not decide.
bool TryExpFast(ExtendedReal x, ExtendedReal& out) {
  const FastTables& t = Tables();
  u64 m;
  int e;
  Split(x, m, e);
  const bool negative = std::signbit(x);
  const int shift = e + kReduceBits;  // |x| < 2^10: below 2^118 on the grid
  const u128 ax = shift >= 0 ? u128{m} << shift : (-shift >= 128 ? 0 : u128{m} >> -shift);

  // k = floor(x / c), c = ln2/64; t = x - k c in [0, c).
  auto times = [&](u64 k) { return k * t.cHigh + ((u128{k} * t.cLow) >> 64); };
  // An estimate the loops below make exact, taken in double: converting an
  // x87 value to an integer sets the control word twice, and that stall
  // cost more than the rest of the function.
  u64 kk = static_cast<u64>(static_cast<i64>(static_cast<double>(std::fabs(x)) * 92.3324826168936580711)) +
           (negative ? 1 : 0);
  u128 p = times(kk);
  u128 r;
  if (!negative) {
    while (p > ax) p = times(--kk);
    while (times(kk + 1) <= ax) p = times(++kk);
    r = ax - p;
  } else {
    while (p < ax) p = times(++kk);
    while (kk > 0 && times(kk - 1) >= ax) p = times(--kk);
    r = p - ax;
  }
  const i64 k = negative ? -static_cast<i64>(kk) : static_cast<i64>(kk);

  const u128 tt = r << (kBits - kReduceBits);
  u128 s = t.inverseFactorial.back();
  for (std::size_t i = t.inverseFactorial.size() - 1; i-- > 0;) s = t.inverseFactorial[i] + MulShift(s, tt);
  const u128 y = MulShift(t.twoToJ64[static_cast<std::size_t>(k & 63)], s);

  // t is off by at most 3 units of 2^-108 (x below the grid, c's rounding
  // for k < 2^17), which moves y by at most 1.5 * 2^21 units of 2^-126; the
  // table, series and products add less than 20.
  constexpr u128 kBound = u128{1} << 22;
  const int e2 = static_cast<int>(k >> 6);
  const ExtendedReal a = RoundFast(y - kBound, e2), b = RoundFast(y + kBound, e2);
  if (std::memcmp(&a, &b, 10) != 0) return false;
  out = a;
  return true;
}

}  // namespace

ExtendedReal CorrectlyRoundedExp(ExtendedReal x) {
  if (std::isnan(x)) return x;
  if (x > 11357) return std::numeric_limits<ExtendedReal>::infinity();
  // exp(-11400) is below half the smallest subnormal.
  if (x < -11400) return 0;
  // 1 +- |x| with |x| < 2^-66 is closer to 1 than to either neighbour.
  if (std::fabs(x) < 0x1p-66L) return 1;
  ExtendedReal v;
  if (std::fabs(x) < 1024 && TryExpFast(x, v)) return v;
  return ExpSlow(x, 4);
}

namespace detail {
ExtendedReal CorrectlyRoundedExpSlow(ExtendedReal x, int min_bits) {
  if (std::isnan(x)) return x;
  if (x > 11357) return std::numeric_limits<ExtendedReal>::infinity();
  if (x < -11400) return 0;
  if (std::fabs(x) < 0x1p-66L) return 1;
  int frac = 4;
  while (64 * frac < min_bits) frac *= 2;
  return ExpSlow(x, frac);
}

bool FastTablesAreTheirDerivation() {
  const FastTables computed = MakeFastTables();
  return computed.cHigh == kFastTables.cHigh && computed.cLow == kFastTables.cLow &&
         computed.twoToJ64 == kFastTables.twoToJ64 && computed.inverseFactorial == kFastTables.inverseFactorial;
}
}  // namespace detail

}  // namespace nipt

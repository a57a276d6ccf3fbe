/*
 * Compresses SHA-512 blocks for eight messages in step, one in each 64-bit element of a register.
 * The public entry hands over to compress_avx512, which loads the chaining state once, then for
 * each block gathers 128 bytes per lane, transposes them so that a register holds the same word of
 * all lanes, runs eighty rounds and adds the result back. Nothing is kept between calls but the
 * caller's state, so a long message may be fed in several calls if its blocks come in order.
 * Padding is left to the caller, and avx512_lanes_supported() must have returned true first.
 */
#include "sha512_lanes.hpp"

#include <immintrin.h>

namespace tovel::hash::detail {

namespace {

// The first 64 bits of the fractional parts of the cube roots of the first
// eighty primes, one per round.
constexpr std::uint64_t kRound[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull, 0x3956c25bf348b538ull,
    0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull, 0xd807aa98a3030242ull, 0x12835b0145706fbeull,
    0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull, 0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull,
    0xc19bf174cf692694ull, 0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull, 0x983e5152ee66dfabull,
    0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull, 0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull,
    0x06ca6351e003826full, 0x142929670a0e6e70ull, 0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull,
    0x53380d139d95b3dfull, 0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull, 0xd192e819d6ef5218ull,
    0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull, 0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull,
    0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull, 0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull,
    0x682e6ff3d6b2b8a3ull, 0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull, 0xca273eceea26619cull,
    0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull, 0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull,
    0x113f9804bef90daeull, 0x1b710b35131c471bull, 0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull,
    0x431d67c49c100d4cull, 0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

// GCC 12's rotate and shift intrinsics start from an undefined register and
// warn about it at every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Everything below runs only where avx512_lanes_supported() said yes; the
// rest of the program is built for the baseline processor.
#define TOVEL_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline

// The last argument is a truth table, indexed by the three input bits read as the number abc. 0x96
// has bits 1, 2, 4 and 7 set, so the result is 1 where an odd number of inputs is 1. The two
// functions below work the same way: 0xE8 has bits 3, 5, 6 and 7 set, the cases with at least two
// ones.
TOVEL_AVX512 __m512i xor3(__m512i a, __m512i b, __m512i c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
// e ? f : g, bit by bit.
TOVEL_AVX512 __m512i choose(__m512i e, __m512i f, __m512i g) { return _mm512_ternarylogic_epi64(e, f, g, 0xCA); }
// The majority of each bit.
TOVEL_AVX512 __m512i majority(__m512i a, __m512i b, __m512i c) { return _mm512_ternarylogic_epi64(a, b, c, 0xE8); }

TOVEL_AVX512 __m512i big_sigma0(__m512i a) {
  return xor3(_mm512_ror_epi64(a, 28), _mm512_ror_epi64(a, 34), _mm512_ror_epi64(a, 39));
}
TOVEL_AVX512 __m512i big_sigma1(__m512i e) {
  return xor3(_mm512_ror_epi64(e, 14), _mm512_ror_epi64(e, 18), _mm512_ror_epi64(e, 41));
}
// Unlike the two functions above, the last term is a shift: the low seven bits drop out and zeros
// enter at the top. Turning it into a rotate would change every schedule word from the seventeenth
// on.
TOVEL_AVX512 __m512i small_sigma0(__m512i w) {
  return xor3(_mm512_ror_epi64(w, 1), _mm512_ror_epi64(w, 8), _mm512_srli_epi64(w, 7));
}
TOVEL_AVX512 __m512i small_sigma1(__m512i w) {
  return xor3(_mm512_ror_epi64(w, 19), _mm512_ror_epi64(w, 61), _mm512_srli_epi64(w, 6));
}

// Rows r[0..7] (eight words of each lane) become columns: r[t] holds word t of every lane.
TOVEL_AVX512 void transpose(__m512i r[8]) {
  // Pairs up neighbouring rows: t0 holds the even words (0, 2, 4, 6) of rows 0 and 1 side by side,
  // t1 the odd ones. Each 128-bit block then has one word number from two lanes, and the later
  // shuffles only move whole blocks.
  const __m512i t0 = _mm512_unpacklo_epi64(r[0], r[1]), t1 = _mm512_unpackhi_epi64(r[0], r[1]);
  const __m512i t2 = _mm512_unpacklo_epi64(r[2], r[3]), t3 = _mm512_unpackhi_epi64(r[2], r[3]);
  const __m512i t4 = _mm512_unpacklo_epi64(r[4], r[5]), t5 = _mm512_unpackhi_epi64(r[4], r[5]);
  const __m512i t6 = _mm512_unpacklo_epi64(r[6], r[7]), t7 = _mm512_unpackhi_epi64(r[6], r[7]);
  // 0x88 takes 128-bit blocks 0 and 2 of each source, 0xDD blocks 1 and 3.
  const __m512i u0 = _mm512_shuffle_i64x2(t0, t2, 0x88), u1 = _mm512_shuffle_i64x2(t0, t2, 0xDD);
  const __m512i u2 = _mm512_shuffle_i64x2(t4, t6, 0x88), u3 = _mm512_shuffle_i64x2(t4, t6, 0xDD);
  const __m512i v0 = _mm512_shuffle_i64x2(t1, t3, 0x88), v1 = _mm512_shuffle_i64x2(t1, t3, 0xDD);
  const __m512i v2 = _mm512_shuffle_i64x2(t5, t7, 0x88), v3 = _mm512_shuffle_i64x2(t5, t7, 0xDD);
  // Traced for word 0: u0 has the blocks (word 0 of rows 0 and 1), (word 4 of rows 0 and 1), (word
  // 0 of rows 2 and 3), (word 4 of rows 2 and 3), and u2 the same for rows 4 to 7. Blocks 0 and 2
  // of both give word 0 of rows 0 to 7 in lane order; blocks 1 and 3 give word 4.
  r[0] = _mm512_shuffle_i64x2(u0, u2, 0x88);
  r[4] = _mm512_shuffle_i64x2(u0, u2, 0xDD);
  r[2] = _mm512_shuffle_i64x2(u1, u3, 0x88);
  r[6] = _mm512_shuffle_i64x2(u1, u3, 0xDD);
  r[1] = _mm512_shuffle_i64x2(v0, v2, 0x88);
  r[5] = _mm512_shuffle_i64x2(v0, v2, 0xDD);
  r[3] = _mm512_shuffle_i64x2(v1, v3, 0x88);
  r[7] = _mm512_shuffle_i64x2(v1, v3, 0xDD);
}

// One round; the caller turns the names instead of moving eight registers.
#define TOVEL_SHA512_ROUND(a, b, c, d, e, f, g, h, k, w)                                                               \
  do {                                                                                                                 \
    const __m512i t1 = _mm512_add_epi64(_mm512_add_epi64(h, big_sigma1(e)),                                            \
                                        _mm512_add_epi64(choose(e, f, g), _mm512_add_epi64(_mm512_set1_epi64(k), w))); \
    d = _mm512_add_epi64(d, t1);                                                                                       \
    h = _mm512_add_epi64(t1, _mm512_add_epi64(big_sigma0(a), majority(a, b, c)));                                      \
  } while (0)

// Word t of the schedule from the sixteen before it, in place in the ring w[t % 16].
#define TOVEL_SHA512_NEXT(w, t)                                                                  \
  w[(t) % 16] = _mm512_add_epi64(_mm512_add_epi64(w[(t) % 16], small_sigma0(w[((t) + 1) % 16])), \
                                 _mm512_add_epi64(w[((t) + 9) % 16], small_sigma1(w[((t) + 14) % 16])))

// The target attribute must cover that of the always_inline helpers, or the compiler refuses to
// inline them. Every data[lane] must have blocks * 128 readable bytes, at any alignment. With
// blocks at 0 no data is read and the state is written back unchanged.
__attribute__((target("avx512f,avx512bw"))) void compress_avx512(Sha512Lanes& state,
                                                                 const unsigned char* const data[kSha512Lanes],
                                                                 std::size_t blocks) {
  // Message words are big-endian: reverse the bytes of each 64-bit word.
  const __m512i swap =
      _mm512_set_epi64(0x08090a0b0c0d0e0full, 0x0001020304050607ull, 0x08090a0b0c0d0e0full, 0x0001020304050607ull,
                       0x08090a0b0c0d0e0full, 0x0001020304050607ull, 0x08090a0b0c0d0e0full, 0x0001020304050607ull);
  __m512i s[8];
  // Row i of the state already holds word i of every lane, so it needs no transposing. This load
  // and the store at the end are the aligned forms and fault unless each row starts on a 64-byte
  // boundary.
  for (int i = 0; i < 8; ++i) s[i] = _mm512_load_si512(state.h[i]);

  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t offset = block * kSha512Block;
    __m512i w[16];
    for (std::size_t lane = 0; lane < kSha512Lanes; ++lane) {
      // A block is sixteen words and a register holds eight, so each lane fills two rows: words 0
      // to 7 in the first half of w, words 8 to 15 in the second.
      w[lane] = _mm512_loadu_si512(data[lane] + offset);
      w[8 + lane] = _mm512_loadu_si512(data[lane] + offset + 64);
    }
    transpose(w);
    transpose(w + 8);
    // The swap may follow the transposing because that moved only whole 64-bit words. For example,
    // the bytes 61 62 63 80 00 00 00 00 in memory become the word 0x6162638000000000.
    for (auto& word : w) word = _mm512_shuffle_epi8(word, swap);

    __m512i a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
#pragma GCC unroll 5
    for (int t = 0; t < 80; t += 16) {
      if (t > 0) {
#pragma GCC unroll 16
        // The first sixteen rounds use the message words themselves; later groups first replace
        // the whole ring. The order must ascend, since new words feed on new ones: word 18 is
        // built from words 2, 3, 11 and 16, and word 16 is by then in w[0].
        for (int i = 0; i < 16; ++i) TOVEL_SHA512_NEXT(w, i);
      }
      // A round writes only d and h, which become the next round's e and a, so each call shifts
      // the names by one place. After eight rounds every name is back on its own variable, which
      // lets the second eight and the next pass start with the same order.
      TOVEL_SHA512_ROUND(a, b, c, d, e, f, g, h, kRound[t + 0], w[0]);
      TOVEL_SHA512_ROUND(h, a, b, c, d, e, f, g, kRound[t + 1], w[1]);
      TOVEL_SHA512_ROUND(g, h, a, b, c, d, e, f, kRound[t + 2], w[2]);
      TOVEL_SHA512_ROUND(f, g, h, a, b, c, d, e, kRound[t + 3], w[3]);
      TOVEL_SHA512_ROUND(e, f, g, h, a, b, c, d, kRound[t + 4], w[4]);
      TOVEL_SHA512_ROUND(d, e, f, g, h, a, b, c, kRound[t + 5], w[5]);
      TOVEL_SHA512_ROUND(c, d, e, f, g, h, a, b, kRound[t + 6], w[6]);
      TOVEL_SHA512_ROUND(b, c, d, e, f, g, h, a, kRound[t + 7], w[7]);
      TOVEL_SHA512_ROUND(a, b, c, d, e, f, g, h, kRound[t + 8], w[8]);
      TOVEL_SHA512_ROUND(h, a, b, c, d, e, f, g, kRound[t + 9], w[9]);
      TOVEL_SHA512_ROUND(g, h, a, b, c, d, e, f, kRound[t + 10], w[10]);
      TOVEL_SHA512_ROUND(f, g, h, a, b, c, d, e, kRound[t + 11], w[11]);
      TOVEL_SHA512_ROUND(e, f, g, h, a, b, c, d, kRound[t + 12], w[12]);
      TOVEL_SHA512_ROUND(d, e, f, g, h, a, b, c, kRound[t + 13], w[13]);
      TOVEL_SHA512_ROUND(c, d, e, f, g, h, a, b, kRound[t + 14], w[14]);
      TOVEL_SHA512_ROUND(b, c, d, e, f, g, h, a, kRound[t + 15], w[15]);
    }
    // The state from before the block is added to the result of the rounds; the sum is what the
    // next block starts from.
    s[0] = _mm512_add_epi64(s[0], a);
    s[1] = _mm512_add_epi64(s[1], b);
    s[2] = _mm512_add_epi64(s[2], c);
    s[3] = _mm512_add_epi64(s[3], d);
    s[4] = _mm512_add_epi64(s[4], e);
    s[5] = _mm512_add_epi64(s[5], f);
    s[6] = _mm512_add_epi64(s[6], g);
    s[7] = _mm512_add_epi64(s[7], h);
  }
  for (int i = 0; i < 8; ++i) _mm512_store_si512(state.h[i], s[i]);
}

#undef TOVEL_SHA512_NEXT
#undef TOVEL_SHA512_ROUND
#undef TOVEL_AVX512

}  // namespace

// Both features are needed: the 512-bit byte shuffle belongs to AVX-512BW, the rest to AVX-512F.
// The processor is asked once, and the static's initialisation is thread-safe.
bool avx512_lanes_supported() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return supported;
}

// The processor is not checked here; without AVX-512 the call ends in an illegal instruction.
void sha512_lanes_compress(Sha512Lanes& state, const unsigned char* const data[kSha512Lanes], std::size_t blocks) {
  compress_avx512(state, data, blocks);
}

}  // namespace tovel::hash::detail

// The one-message path borrows OpenSSL's block function through its low-level
// SHA1 interface, the one way to hand it a state of our own.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "sha1_lanes.hpp"

#include <immintrin.h>
#include <openssl/sha.h>

namespace tovel::hash::detail {

namespace {

// GCC 12's rotate intrinsics start from an undefined register and warn about
// it at every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Everything below runs only where avx512_lanes_supported() said yes; the rest
// of the program is built for the baseline processor.
#define TOVEL_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline

// Rows r[0..15] (sixteen words of each lane) become columns: r[t] holds word t of every lane.
TOVEL_AVX512 void transpose(__m512i r[16]) {
  __m512i t[16], u[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 16; i += 4) {
    u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  // Within each 128-bit block, u[4k + j] now holds word j (then j + 4, 8, 12
  // in the next blocks) of rows 4k..4k+3; gather the blocks across rows.
  for (int j = 0; j < 4; ++j) {
    // 0x88 takes 128-bit blocks 0 and 2 of each source, 0xDD blocks 1 and 3.
    const __m512i a = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x88), b = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xDD);
    const __m512i c = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x88),
                  d = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xDD);
    r[j] = _mm512_shuffle_i32x4(a, c, 0x88);
    r[j + 8] = _mm512_shuffle_i32x4(a, c, 0xDD);
    r[j + 4] = _mm512_shuffle_i32x4(b, d, 0x88);
    r[j + 12] = _mm512_shuffle_i32x4(b, d, 0xDD);
  }
}

// One round; `f` is the truth table of the round's boolean function of b, c
// and d. The caller turns the names instead of moving five registers.
#define TOVEL_SHA1_ROUND(a, b, c, d, e, f, k, w)                                                           \
  do {                                                                                                     \
    e = _mm512_add_epi32(_mm512_add_epi32(e, _mm512_rol_epi32(a, 5)),                                      \
                         _mm512_add_epi32(_mm512_ternarylogic_epi32(b, c, d, f), _mm512_add_epi32(k, w))); \
    b = _mm512_rol_epi32(b, 30);                                                                           \
  } while (0)

// Word t of the schedule from the sixteen before it, in place in the ring w[t % 16].
#define TOVEL_SHA1_NEXT(w, t)                                                                                       \
  w[(t) % 16] = _mm512_rol_epi32(_mm512_ternarylogic_epi32(w[((t) + 13) % 16], w[((t) + 8) % 16],                   \
                                                           _mm512_xor_si512(w[((t) + 2) % 16], w[(t) % 16]), 0x96), \
                                 1)

// Five rounds from word t on, with the schedule already in place.
#define TOVEL_SHA1_FIVE(f, k, t)                            \
  TOVEL_SHA1_ROUND(a, b, c, d, e, f, k, w[(t) % 16]);       \
  TOVEL_SHA1_ROUND(e, a, b, c, d, f, k, w[((t) + 1) % 16]); \
  TOVEL_SHA1_ROUND(d, e, a, b, c, f, k, w[((t) + 2) % 16]); \
  TOVEL_SHA1_ROUND(c, d, e, a, b, f, k, w[((t) + 3) % 16]); \
  TOVEL_SHA1_ROUND(b, c, d, e, a, f, k, w[((t) + 4) % 16])

// Five rounds from word t >= 20 on, making their words first.
#define TOVEL_SHA1_NEXT_FIVE(f, k, t) \
  TOVEL_SHA1_NEXT(w, t);              \
  TOVEL_SHA1_NEXT(w, (t) + 1);        \
  TOVEL_SHA1_NEXT(w, (t) + 2);        \
  TOVEL_SHA1_NEXT(w, (t) + 3);        \
  TOVEL_SHA1_NEXT(w, (t) + 4);        \
  TOVEL_SHA1_FIVE(f, k, t)

// The round functions: b ? c : d, b ^ c ^ d, and the majority of b, c and d.
constexpr int kChoose = 0xCA, kParity = 0x96, kMajority = 0xE8;

__attribute__((target("avx512f,avx512bw"))) void compress_avx512(Sha1Lanes& state,
                                                                 const unsigned char* const data[kSha1Lanes],
                                                                 std::size_t blocks) {
  // Message words are big-endian: reverse the bytes of each 32-bit word.
  const __m512i swap = _mm512_set4_epi32(0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203);
  const __m512i k0 = _mm512_set1_epi32(0x5A827999), k1 = _mm512_set1_epi32(0x6ED9EBA1),
                k2 = _mm512_set1_epi32(static_cast<int>(0x8F1BBCDCu)),
                k3 = _mm512_set1_epi32(static_cast<int>(0xCA62C1D6u));
  __m512i s[5];
  for (int i = 0; i < 5; ++i) s[i] = _mm512_load_si512(state.h[i]);

  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t offset = block * kSha1Block;
    __m512i w[16];
    for (std::size_t lane = 0; lane < kSha1Lanes; ++lane) w[lane] = _mm512_loadu_si512(data[lane] + offset);
    transpose(w);
    for (auto& word : w) word = _mm512_shuffle_epi8(word, swap);

    __m512i a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
    TOVEL_SHA1_FIVE(kChoose, k0, 0);
    TOVEL_SHA1_FIVE(kChoose, k0, 5);
    TOVEL_SHA1_FIVE(kChoose, k0, 10);
    // Rounds 15 to 19 straddle the first sixteen words and the scheduled ones.
    TOVEL_SHA1_ROUND(a, b, c, d, e, kChoose, k0, w[15]);
    TOVEL_SHA1_NEXT(w, 16);
    TOVEL_SHA1_ROUND(e, a, b, c, d, kChoose, k0, w[0]);
    TOVEL_SHA1_NEXT(w, 17);
    TOVEL_SHA1_ROUND(d, e, a, b, c, kChoose, k0, w[1]);
    TOVEL_SHA1_NEXT(w, 18);
    TOVEL_SHA1_ROUND(c, d, e, a, b, kChoose, k0, w[2]);
    TOVEL_SHA1_NEXT(w, 19);
    TOVEL_SHA1_ROUND(b, c, d, e, a, kChoose, k0, w[3]);
    TOVEL_SHA1_NEXT_FIVE(kParity, k1, 20);
    TOVEL_SHA1_NEXT_FIVE(kParity, k1, 25);
    TOVEL_SHA1_NEXT_FIVE(kParity, k1, 30);
    TOVEL_SHA1_NEXT_FIVE(kParity, k1, 35);
    TOVEL_SHA1_NEXT_FIVE(kMajority, k2, 40);
    TOVEL_SHA1_NEXT_FIVE(kMajority, k2, 45);
    TOVEL_SHA1_NEXT_FIVE(kMajority, k2, 50);
    TOVEL_SHA1_NEXT_FIVE(kMajority, k2, 55);
    TOVEL_SHA1_NEXT_FIVE(kParity, k3, 60);
    TOVEL_SHA1_NEXT_FIVE(kParity, k3, 65);
    TOVEL_SHA1_NEXT_FIVE(kParity, k3, 70);
    TOVEL_SHA1_NEXT_FIVE(kParity, k3, 75);
    s[0] = _mm512_add_epi32(s[0], a);
    s[1] = _mm512_add_epi32(s[1], b);
    s[2] = _mm512_add_epi32(s[2], c);
    s[3] = _mm512_add_epi32(s[3], d);
    s[4] = _mm512_add_epi32(s[4], e);
  }
  for (int i = 0; i < 5; ++i) _mm512_store_si512(state.h[i], s[i]);
}

#undef TOVEL_SHA1_NEXT_FIVE
#undef TOVEL_SHA1_FIVE
#undef TOVEL_SHA1_NEXT
#undef TOVEL_SHA1_ROUND
#undef TOVEL_AVX512

}  // namespace

void sha1_lanes_compress(Sha1Lanes& state, const unsigned char* const data[kSha1Lanes], std::size_t blocks) {
  compress_avx512(state, data, blocks);
}

void sha1_compress_one(Sha1Lanes& state, std::size_t lane, const unsigned char* data, std::size_t blocks) {
  // Whole blocks into an empty buffer go straight to the block function.
  static constexpr SHA_LONG SHA_CTX::*kWords[5] = {&SHA_CTX::h0, &SHA_CTX::h1, &SHA_CTX::h2, &SHA_CTX::h3,
                                                   &SHA_CTX::h4};
  SHA_CTX ctx{};
  for (std::size_t w = 0; w < 5; ++w) ctx.*kWords[w] = state.h[w][lane];
  SHA1_Update(&ctx, data, blocks * kSha1Block);
  for (std::size_t w = 0; w < 5; ++w) state.h[w][lane] = ctx.*kWords[w];
}

}  // namespace tovel::hash::detail

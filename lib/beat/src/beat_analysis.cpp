/*
 * Turns an audio file into beats, downbeats, a mel tensor and logits by calling a C function in a
 * shared library loaded at run time. parse_audio_file works in fixed stages: verify the library,
 * read and hash the audio, try the cached JSON, and only on a miss load the library, copy its
 * arrays out and store the result. The field lists near the top name the JSON keys, so they also
 * set the format of the cache entries.
 */
#include "tovel/beat/beat_analysis.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/record.hpp"
#include "tovel/download/state.hpp"

namespace tovel::beat {

template <core::RecordOf<Tensor> C, class V>
void for_each_field(C& c, V&& v) {
  v("shape", c.shape);
  v("data", c.data);
}

template <core::RecordOf<BeatAnalysis> C, class V>
void for_each_field(C& c, V&& v) {
  v("beats", c.beats);
  v("downbeats", c.downbeats);
  v("mel", c.mel);
  v("beat_logits", c.beat_logits);
  v("downbeat_logits", c.downbeat_logits);
}

// With Refused, a cache entry that lacks a key fails to parse and counts as a miss, where defaults
// would pass it off as an analysis with empty arrays.
TOVEL_LOCAL_RECORD(Tensor, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(BeatAnalysis, core::MissingKeys::Refused)

namespace {

// The library's record: six (pointer, element count) pairs.
struct Array {
  const void* data;
  std::uint64_t len;
};
struct BeatAnalysisRecord {
  Array beats, downbeats, mel_shape, mel_data, beat_logits, downbeat_logits;
};
// The library fills this record through a raw pointer, so the layout must match byte for byte: six
// pairs of 16 bytes make 96. A target with another pointer size fails to build here.
static_assert(sizeof(Array) == 16 && offsetof(Array, len) == 8);
static_assert(sizeof(BeatAnalysisRecord) == 96 && offsetof(BeatAnalysisRecord, downbeats) == 16 &&
              offsetof(BeatAnalysisRecord, mel_shape) == 32 && offsetof(BeatAnalysisRecord, mel_data) == 48 &&
              offsetof(BeatAnalysisRecord, beat_logits) == 64 && offsetof(BeatAnalysisRecord, downbeat_logits) == 80);

using ParseFn = std::int32_t(const char*, std::uint64_t, BeatAnalysisRecord*, void**);
using DestroyFn = void(void*);

template <class T>
std::vector<T> copy_array(const Array& a) {
  // A null pointer or a zero count gives an empty vector.
  if (!a.data || a.len == 0) return {};
  const T* p = static_cast<const T*>(a.data);
  return std::vector<T>(p, p + a.len);
}

// "[0.5, 1.0, 1.5]"
std::string beats_text(const std::vector<float>& beats) {
  std::string out = "[";
  for (std::size_t i = 0; i < beats.size(); ++i) {
    std::string v = fmt::format("{}", beats[i]);
    // fmt writes 1.0f as "1", so ".0" is added unless the text already has a point, an exponent
    // (1e+20), nan or inf.
    if (v.find_first_of(".eni") == std::string::npos) v += ".0";
    out += (i ? ", " : "") + v;
  }
  return out + "]";
}

}  // namespace

TOVEL_RECORD_JSON(Tensor)
TOVEL_RECORD_JSON(BeatAnalysis)

std::expected<BeatAnalysis, Error> parse_audio_file(const std::string& path,
                                                    const multiplayer::LibraryDescriptor& library,
                                                    const std::filesystem::path& cache_dir) {
  // Only a checksum mismatch leads to a download. This comes before the cache lookup, so even a
  // cached song needs an intact library.
  if (auto valid = multiplayer::verify_library(library); !valid) {
    if (valid.error().kind != Error::Kind::ChecksumMismatch) return std::unexpected(valid.error());
    // A broken library is fetched again before anything runs; nobody watches this download.
    if (auto fetched = multiplayer::download_library(library, download::DownloadState{}); !fetched) {
      return std::unexpected(fetched.error());
    }
  }

  auto audio = multiplayer::read_regular_file(path);
  if (!audio) return std::unexpected(Error::io(audio.error()));
  auto cache_file = cache_dir / (multiplayer::sha256_hex(*audio) + ".json");
  if (auto cached = multiplayer::read_regular_file(cache_file)) {
    if (auto analysis = core::parse_json<BeatAnalysis>(*cached)) return *analysis;
  }

  auto loaded = multiplayer::LoadedLibrary::load(library);
  TOVEL_TRY(loaded);
  auto parse = (*loaded)->function<ParseFn>("parse_audio_file");
  TOVEL_TRY(parse);
  auto destroy = (*loaded)->function<DestroyFn>("beat_analysis_destroy");
  TOVEL_TRY(destroy);

  BeatAnalysisRecord record{};
  void* handle = nullptr;
  std::int32_t status = (*parse)(path.data(), path.size(), &record, &handle);
  BeatAnalysis analysis;
  // The arrays are copied before the handle is destroyed and the library released, so the answer
  // holds no pointer into library memory.
  analysis.beats = copy_array<float>(record.beats);
  analysis.downbeats = copy_array<float>(record.downbeats);
  analysis.mel.shape = copy_array<std::uint64_t>(record.mel_shape);
  analysis.mel.data = copy_array<float>(record.mel_data);
  analysis.beat_logits = copy_array<float>(record.beat_logits);
  analysis.downbeat_logits = copy_array<float>(record.downbeat_logits);
  (*destroy)(handle);
  loaded->reset();

  // Printed ahead of the status check, so a failed run leaves its code on stdout too.
  std::fputs(fmt::format("code={}\n{}\n", status, beats_text(analysis.beats)).c_str(), stdout);
  std::fflush(stdout);
  if (status != 0) return std::unexpected(Error::analysis_failed(status));

  core::OJson json = analysis;
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  // The cache is a convenience: a failed write still answers the analysis.
  (void)core::write_file_atomic(cache_file, core::dump_compact(json));
  return analysis;
}

}  // namespace tovel::beat

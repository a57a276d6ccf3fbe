#pragma once
// Beat tracking of audio files through the beat-tracking library, with the
// results cached by the SHA-256 of the audio file's bytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tovel/core/json_fwd.hpp"
#include "tovel/multiplayer/error.hpp"
#include "tovel/multiplayer/runtime_library.hpp"

namespace tovel::beat {

// The beat plugin's errors share the run-time library errors; it never
// raises TovelVarnel, and AnalysisFailed is its own.
using Error = multiplayer::Error;

struct Tensor {
  std::vector<std::uint64_t> shape;
  std::vector<float> data;

  bool operator==(const Tensor&) const = default;
};

struct BeatAnalysis {
  std::vector<float> beats;
  std::vector<float> downbeats;
  Tensor mel;
  std::vector<float> beat_logits;
  std::vector<float> downbeat_logits;

  bool operator==(const BeatAnalysis&) const = default;
};

// Keys in any order, or the values as an array in declaration order.
core::JsonResult<void> read_value(core::JsonReader& r, Tensor& out);
core::JsonResult<void> read_value(core::JsonReader& r, BeatAnalysis& out);
// Floats written in their shortest form ("0.1", not 0.10000000149011612).
void to_json(core::OJson& j, const Tensor& t);
void to_json(core::OJson& j, const BeatAnalysis& a);

// Analyses the audio file at `path`: the library is checked first (a broken
// one is downloaded again, a missing one is an error), then the cache in
// `cache_dir` answers when it can; otherwise the library runs once and its
// result is cached. A failed analysis is an error and is not cached.
std::expected<BeatAnalysis, Error> parse_audio_file(const std::string& path,
                                                    const multiplayer::LibraryDescriptor& library,
                                                    const std::filesystem::path& cache_dir);

}  // namespace tovel::beat

#include "tovel/beat/beat_analysis.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/download/state.hpp"

namespace tovel::beat {

namespace {

// The library's record: six (pointer, element count) pairs.
struct Array {
  const void* data;
  std::uint64_t len;
};
struct BeatAnalysisRecord {
  Array beats, downbeats, mel_shape, mel_data, beat_logits, downbeat_logits;
};
static_assert(sizeof(Array) == 16 && offsetof(Array, len) == 8);
static_assert(sizeof(BeatAnalysisRecord) == 96 && offsetof(BeatAnalysisRecord, downbeats) == 16 &&
              offsetof(BeatAnalysisRecord, mel_shape) == 32 && offsetof(BeatAnalysisRecord, mel_data) == 48 &&
              offsetof(BeatAnalysisRecord, beat_logits) == 64 && offsetof(BeatAnalysisRecord, downbeat_logits) == 80);

using ParseFn = std::int32_t(const char*, std::uint64_t, BeatAnalysisRecord*, void**);
using DestroyFn = void(void*);

template <class T>
std::vector<T> copy_array(const Array& a) {
  if (!a.data || a.len == 0) return {};
  const T* p = static_cast<const T*>(a.data);
  return std::vector<T>(p, p + a.len);
}

std::vector<float> to_floats(const std::vector<double>& values) {
  return std::vector<float>(values.begin(), values.end());
}

// The float's shortest decimal form as the double JSON writes, so 0.1f stays "0.1".
double shortest(float f) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return f;
  return std::strtod(std::string(buf, end).c_str(), nullptr);
}

core::OJson float_list(const std::vector<float>& values) {
  core::OJson list = core::OJson::array();
  for (float v : values) list.push_back(shortest(v));
  return list;
}

// "[0.5, 1.0, 1.5]"
std::string beats_text(const std::vector<float>& beats) {
  std::string out = "[";
  for (std::size_t i = 0; i < beats.size(); ++i) {
    std::string v = fmt::format("{}", beats[i]);
    if (v.find_first_of(".eni") == std::string::npos) v += ".0";
    out += (i ? ", " : "") + v;
  }
  return out + "]";
}

}  // namespace

core::JsonResult<void> read_value(core::JsonReader& r, Tensor& out) {
  std::vector<double> data;
  auto read = core::read_record(r, "struct Tensor", {core::field("shape", out.shape), core::field("data", data)});
  out.data = to_floats(data);
  return read;
}

core::JsonResult<void> read_value(core::JsonReader& r, BeatAnalysis& out) {
  std::vector<double> beats, downbeats, beat_logits, downbeat_logits;
  auto read = core::read_record(r, "struct BeatAnalysis",
                                {core::field("beats", beats), core::field("downbeats", downbeats),
                                 core::field("mel", out.mel), core::field("beat_logits", beat_logits),
                                 core::field("downbeat_logits", downbeat_logits)});
  out.beats = to_floats(beats);
  out.downbeats = to_floats(downbeats);
  out.beat_logits = to_floats(beat_logits);
  out.downbeat_logits = to_floats(downbeat_logits);
  return read;
}

void to_json(core::OJson& j, const Tensor& t) {
  j = core::OJson::object();
  j["shape"] = t.shape;
  j["data"] = float_list(t.data);
}

void to_json(core::OJson& j, const BeatAnalysis& a) {
  j = core::OJson::object();
  j["beats"] = float_list(a.beats);
  j["downbeats"] = float_list(a.downbeats);
  j["mel"] = a.mel;
  j["beat_logits"] = float_list(a.beat_logits);
  j["downbeat_logits"] = float_list(a.downbeat_logits);
}

std::expected<BeatAnalysis, Error> parse_audio_file(const std::string& path,
                                                    const multiplayer::LibraryDescriptor& library,
                                                    const std::filesystem::path& cache_dir) {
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
  analysis.beats = copy_array<float>(record.beats);
  analysis.downbeats = copy_array<float>(record.downbeats);
  analysis.mel.shape = copy_array<std::uint64_t>(record.mel_shape);
  analysis.mel.data = copy_array<float>(record.mel_data);
  analysis.beat_logits = copy_array<float>(record.beat_logits);
  analysis.downbeat_logits = copy_array<float>(record.downbeat_logits);
  (*destroy)(handle);
  loaded->reset();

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

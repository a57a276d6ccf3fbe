// Stand-in of the beat-tracking library: the launcher's C interface, answering
// a result that depends only on the audio file's bytes (no real analysis).
//
// The file's bytes are read whole; a 64-bit FNV-1a digest of them picks a
// tempo between 60 and 179 beats per minute, and the file's length stands for
// its duration (one second per 16000 bytes, at least four beats). Every fourth
// beat is a downbeat; the "mel spectrogram" is 2 x 3 values taken from the
// digest. A file that cannot be read gives status -1, an empty one status -3,
// and the record stays empty.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Array {
  void* data;
  std::uint64_t len;
};

struct Record {
  Array beats, downbeats, mel_shape, mel_data, beat_logits, downbeat_logits;
};

// What the handle points to: the arrays the record refers to.
struct Result {
  std::vector<float> beats, downbeats, mel_data, beat_logits, downbeat_logits;
  std::vector<std::uint64_t> mel_shape;
};

template <class T>
Array view(std::vector<T>& v) {
  return {v.empty() ? nullptr : v.data(), v.size()};
}

bool read_whole(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

EXPORT std::int32_t parse_audio_file(const char* path, std::uint64_t path_len, Record* record, void** handle) {
  if (!path || !record || !handle) return -2;
  std::string bytes;
  if (!read_whole(std::string(path, path_len), bytes)) return -1;
  if (bytes.empty()) return -3;

  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  double bpm = 60.0 + static_cast<double>(h % 120);
  double interval = 60.0 / bpm;
  double duration = static_cast<double>(bytes.size()) / 16000.0;
  std::size_t count = std::max<std::size_t>(4, static_cast<std::size_t>(duration / interval));
  double offset = static_cast<double>((h >> 8) % 100) / 1000.0;

  auto* r = new Result;
  for (std::size_t i = 0; i < count; ++i) {
    float t = static_cast<float>(offset + static_cast<double>(i) * interval);
    r->beats.push_back(t);
    if (i % 4 == 0) r->downbeats.push_back(t);
    r->beat_logits.push_back(static_cast<float>((h >> (i % 56)) & 0xFF) / 32.0f - 4.0f);
    r->downbeat_logits.push_back(i % 4 == 0 ? 2.5f : -2.5f);
  }
  r->mel_shape = {2, 3};
  for (int i = 0; i < 6; ++i) r->mel_data.push_back(static_cast<float>((h >> (i * 8)) & 0xFF) / 255.0f);

  record->beats = view(r->beats);
  record->downbeats = view(r->downbeats);
  record->mel_shape = view(r->mel_shape);
  record->mel_data = view(r->mel_data);
  record->beat_logits = view(r->beat_logits);
  record->downbeat_logits = view(r->downbeat_logits);
  *handle = r;
  return 0;
}

EXPORT void beat_analysis_destroy(void* handle) { delete static_cast<Result*>(handle); }

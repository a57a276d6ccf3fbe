/*
 * Gives the loader tests a place to install into and a way to see what happened.
 * `LoaderFixture::context` ties a temporary directory, a fake service and a progress recorder into
 * one `LoaderContext`, which a test passes to the install functions. The context points back into
 * the fixture, so the fixture has to outlive it.
 */
#pragma once
// Shared by the loader tests: a temporary data root and a context pointed at fakes.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tovel/core/atomic_file.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/loader/install.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::loader::test {

// Reads in binary mode so line ends stay as stored; a file that can't be opened gives an empty
// string.
inline std::string data_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(TOVEL_TEST_DATA) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The argument to `new_hasher` selects SHA-1; what is returned is the digest computed from
// `bytes`.
inline std::string sha1_hex(std::string_view bytes) {
  auto hasher = hash::new_hasher(download::Checksum::sha1(std::string(40, '0')));
  hasher->update(bytes);
  return hasher->finish_hex();
}

// An unreadable file and an empty one both give an empty string.
inline std::string read_text(const std::filesystem::path& p) {
  auto text = core::read_file(p);
  return text ? *text : std::string();
}

// What an installation reported, in order.
struct RecordedProgress {
  // Guards `events`, so progress may be reported from a thread other than the test's.
  std::mutex mutex;
  std::vector<std::string> events;  // "download:DownloadInstaller", "line:<text>"

  LoaderProgress sink() {
    // Both callbacks capture `this`, so the recorder must not be moved or destroyed while a sink
    // is in use. Any phase other than DownloadInstaller is recorded as prefetch.
    return {[this](LoaderProgress::Phase phase, const download::DownloadState&) {
              std::lock_guard lock(mutex);
              events.push_back(phase == LoaderProgress::Phase::DownloadInstaller ? "download:installer"
                                                                                 : "download:prefetch");
            },
            [this](std::string_view line) {
              std::lock_guard lock(mutex);
              events.push_back("line:" + std::string(line));
            }};
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return events;
  }
};

struct LoaderFixture {
  testing::TempDir dir;
  testing::FakeService service;
  RecordedProgress progress;

  LoaderContext context(std::filesystem::path java = {}) {
    LoaderContext ctx;
    ctx.dirs = version::game_directories(dir.path() / "root");
    ctx.temp = dir.path() / "temp";
    std::filesystem::create_directories(ctx.dirs.root);
    std::filesystem::create_directories(ctx.temp);
    auto base = service.base_url();
    // One service plays all four hosts, told apart by the first part of the path.
    ctx.hosts = {base + "/fabric", base + "/quilt", base + "/forge", base + "/neoforge"};
    ctx.java = std::move(java);
    ctx.progress = progress.sink();
    return ctx;
  }
};

}  // namespace tovel::loader::test

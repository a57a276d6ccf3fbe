#pragma once
// A loopback stand-in for the game vendor's whole universe: the version
// manifest, version JSONs, client jars by digest, libraries, the asset index
// and its objects, all on one fake service.
//
// It serves real metadata (the vendor's manifest and version files) with
// every address pointed at itself and every file's bytes generated from its
// name, so each digest in the served documents is the digest of the bytes
// served. Manifest entries without a version file given here answer 404.
// The Java runtime index lists, for every platform, one small runtime of each
// component the versions ask for (bin/java is a shell script that exits 0).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tovel/testing/fake_service.hpp"

namespace tovel::testing {

struct VendorFileSizes {
  std::size_t asset_objects = 24;
  std::uint64_t asset_bytes = 700;    // objects vary around this size
  std::uint64_t library_bytes = 300;  // every library jar
  std::uint64_t client_bytes = 5000;
  std::uint64_t runtime_bytes = 2000;  // the one large file of each Java runtime
};

struct VendorFile {
  std::string path;  // request path on the fake service
  std::string sha1;
  std::uint64_t size = 0;
};

class FakeVendor {
 public:
  // `versions`: version id to the vendor's version JSON text. `address`:
  // the base address the served documents name, when another server serves
  // the files (see write_files); the service's own when empty.
  FakeVendor(const std::string& manifest_text, const std::map<std::string, std::string>& versions,
             VendorFileSizes sizes = {}, std::string address = {});
  ~FakeVendor();
  FakeVendor(const FakeVendor&) = delete;
  FakeVendor& operator=(const FakeVendor&) = delete;

  FakeService& service() { return service_; }
  // The base address the documents name.
  std::string base_url() const { return address_; }

  // The endpoint settings (TOML) that point the launcher's vendor hosts here.
  std::string endpoints_toml() const;
  std::string manifest_url() const;
  std::string data_url() const;
  std::string libraries_url() const;
  std::string assets_url() const;
  std::string java_runtime_index_url() const;

  // The version JSON as served (addresses and digests rewritten).
  const std::string& version_text(const std::string& id) const;
  const std::string& manifest_text() const { return manifest_; }
  // Every generated file (client jars, libraries, asset objects and indexes).
  const std::vector<VendorFile>& files() const { return files_; }
  std::uint64_t total_bytes() const;
  // The bytes served for a path, or null.
  const std::string* content(const std::string& path) const;
  // Writes everything served into `folder`, each at its request path, for a
  // plain file server to serve.
  void write_files(const std::filesystem::path& folder) const;

  // Every file request waits this long first (latency, or time to cancel).
  void set_latency(std::chrono::milliseconds latency);

 private:
  std::string add_file(const std::string& path, std::string bytes);
  std::string rewrite_version(const std::string& text, const VendorFileSizes& sizes);
  void add_java_runtimes(const std::vector<std::string>& components, const VendorFileSizes& sizes);

  FakeService service_;
  std::string address_;
  std::string manifest_;
  std::map<std::string, std::string> versions_;
  std::map<std::string, std::shared_ptr<const std::string>> contents_;
  std::vector<VendorFile> files_;
  std::shared_ptr<std::atomic<std::int64_t>> latency_ms_;
};

}  // namespace tovel::testing

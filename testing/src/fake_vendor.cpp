/*
 * Serves a made-up copy of a game vendor's downloads: version documents, libraries, assets and
 * Java runtimes. The constructor rewrites the given version documents so that the files it
 * generates are listed with matching hashes, sizes and URLs, and stores the results by path in
 * contents_. Work goes from the inside out, because a document's own hash and path are known only
 * after everything it names has been filled in. The manifest is therefore finished after the
 * versions, and the request handler is installed last, with its own copy of the table.
 */
#include "tovel/testing/fake_vendor.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "tovel/testing/random_bytes.hpp"

namespace tovel::testing {

namespace {

using OJson = nlohmann::ordered_json;

std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
  std::string hex;
  // Each byte becomes two digits, with a leading zero where needed, so the result is 40 characters
  // long.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Bytes that differ from file to file, made from the file's name.
std::string generated(const std::string& name, std::uint64_t size) {
  std::uint64_t x = 1469598103934665603ull;
  // Each character is mixed into the 64-bit seed. The multiplication is unsigned, so overflow
  // simply wraps.
  for (unsigned char c : name) x = (x ^ c) * 1099511628211ull;
  return random_bytes(size, x);
}

}  // namespace

// A given address replaces the service's own URL in address_, but the service still listens on its
// own port. service_ must be declared before address_, because its URL is read in the initializer.
FakeVendor::FakeVendor(const std::string& manifest_text, const std::map<std::string, std::string>& versions,
                       VendorFileSizes sizes, std::string address)
    : address_(address.empty() ? service_.base_url() : std::move(address)),
      latency_ms_(std::make_shared<std::atomic<std::int64_t>>(0)) {
  auto manifest = OJson::parse(manifest_text);
  std::map<std::string, std::pair<std::string, std::string>> served;  // id -> (path, sha1)
  std::vector<std::string> components;
  for (const auto& [id, text] : versions) {
    auto v = OJson::parse(text);
    auto component = v.contains("javaVersion") ? v["javaVersion"]["component"].get<std::string>() : "jre-legacy";
    // Versions often share a runtime, so each component is listed once and its files are made
    // once.
    if (std::ranges::find(components, component) == components.end()) components.push_back(component);
    auto rewritten = rewrite_version(text, sizes);
    // The hash is taken over the rewritten text, the exact bytes that will be served, and also
    // becomes part of the path.
    auto sha1 = sha1_hex(rewritten);
    auto path = fmt::format("/v1/packages/{}/{}.json", sha1, id);
    versions_[id] = rewritten;
    contents_[path] = std::make_shared<const std::string>(rewritten);
    served[id] = {path, sha1};
  }
  for (auto& entry : manifest["versions"]) {
    auto id = entry["id"].get<std::string>();
    if (auto it = served.find(id); it != served.end()) {
      entry["url"] = base_url() + it->second.first;
      entry["sha1"] = it->second.second;
    } else {
      // A version without a given document keeps its hash and gets a URL in the same form, but
      // nothing is stored for it here.
      entry["url"] = fmt::format("{}/v1/packages/{}/{}.json", base_url(), entry["sha1"].get<std::string>(), id);
    }
  }
  add_java_runtimes(components, sizes);
  manifest_ = manifest.dump(2);
  contents_["/mc/game/version_manifest_v2.json"] = std::make_shared<const std::string>(manifest_);

  // Copying the map copies only pointers, so the file contents are shared. Paths added to
  // contents_ after this point would not reach the handler.
  auto contents = contents_;
  auto latency = latency_ms_;
  service_.fallback([contents = std::move(contents), latency](const RecordedRequest& req) {
    Reply reply;
    auto it = contents.find(req.path);
    // Unknown paths return before the stall is set, so the latency applies only to files that
    // exist.
    if (it == contents.end()) {
      reply.status = 404;
      reply.body = "not found";
      reply.content_type = "text/plain";
      return reply;
    }
    reply.stall = std::chrono::milliseconds(latency->load());
    reply.body = *it->second;
    reply.content_type = "application/octet-stream";
    return reply;
  });
}

FakeVendor::~FakeVendor() = default;

// Stores a file and returns its hash. The hash and the size are read before the bytes are moved
// away. Only files added here count in total_bytes(); version documents, runtime manifests and the
// two top-level indexes go straight into contents_.
std::string FakeVendor::add_file(const std::string& path, std::string bytes) {
  auto sha1 = sha1_hex(bytes);
  files_.push_back({path, sha1, bytes.size()});
  contents_[path] = std::make_shared<const std::string>(std::move(bytes));
  return sha1;
}

std::string FakeVendor::rewrite_version(const std::string& text, const VendorFileSizes& sizes) {
  auto v = OJson::parse(text);
  auto id = v.at("id").get<std::string>();

  if (v.contains("downloads")) {
    for (auto& [name, download] : v["downloads"].items()) {
      // Other downloads only get a new URL: their hash and size stay, and no bytes are generated
      // for them.
      if (name != "client") {
        download["url"] = fmt::format("{}/v1/objects/{}/{}", data_url(), download["sha1"].get<std::string>(), name);
        continue;
      }
      auto bytes = generated(id + "/client", sizes.client_bytes);
      auto sha1 = sha1_hex(bytes);
      // The "/data" prefix here matches data_url() in the URL below; if one changes, so must the
      // other.
      add_file(fmt::format("/data/v1/objects/{}/client.jar", sha1), std::move(bytes));
      download["sha1"] = sha1;
      download["size"] = sizes.client_bytes;
      download["url"] = fmt::format("{}/v1/objects/{}/client.jar", data_url(), sha1);
    }
  }

  // Used for main artifacts and classifiers alike. The file is stored below "/libraries/", where
  // libraries_url() points, and its contents are seeded by its path.
  auto rewrite_artifact = [&](OJson& artifact) {
    auto path = artifact["path"].get<std::string>();
    auto sha1 = add_file("/libraries/" + path, generated(path, sizes.library_bytes));
    artifact["sha1"] = sha1;
    artifact["size"] = sizes.library_bytes;
    artifact["url"] = libraries_url() + "/" + path;
  };
  if (v.contains("libraries")) {
    for (auto& library : v["libraries"]) {
      if (!library.contains("downloads")) continue;
      auto& downloads = library["downloads"];
      if (downloads.contains("artifact")) rewrite_artifact(downloads["artifact"]);
      if (downloads.contains("classifiers")) {
        for (auto& [_, artifact] : downloads["classifiers"].items()) rewrite_artifact(artifact);
      }
    }
  }

  if (v.contains("logging")) {
    for (auto& [_, logging] : v["logging"].items()) {
      // As with the other downloads, only the URL changes and no file is made for it.
      if (logging.contains("file")) {
        logging["file"]["url"] =
            fmt::format("{}/v1/objects/{}/{}", data_url(), logging["file"]["sha1"].get<std::string>(),
                        logging["file"]["id"].get<std::string>());
      }
    }
  }

  if (v.contains("assetIndex")) {
    auto& index = v["assetIndex"];
    auto index_id = index["id"].get<std::string>();
    OJson objects = OJson::object();
    std::uint64_t total = 0;
    std::string first_hash;
    for (std::size_t i = 0; i < sizes.asset_objects; ++i) {
      // The number is padded to five digits, so the first object ends in "00000", the name that is
      // looked up again after the loop. With asset_bytes at 1000, object 0 has 500 bytes and
      // object 1 has 500 + 919 = 1419.
      auto name = fmt::format("{}/objects/{:05}", index_id, i);
      // Sizes spread between half and one and a half times the average.
      std::uint64_t size = sizes.asset_bytes / 2 + (sizes.asset_bytes * ((i * 7919) % 1000)) / 1000;
      auto bytes = generated(name, size);
      auto sha1 = sha1_hex(bytes);
      // Objects lie in a folder named after the first two digits of their hash.
      add_file(fmt::format("/assets/{}/{}", sha1.substr(0, 2), sha1), std::move(bytes));
      objects[name] = {{"hash", sha1}, {"size", size}};
      total += size;
      // Remembered to show that there is at least one object; with asset_objects at 0 there is
      // nothing to name twice. The second name does not add to the total.
      if (i == 0) first_hash = sha1;
    }
    // Like the vendor's, the index names one object twice.
    if (!first_hash.empty()) objects[index_id + "/objects/again"] = objects[index_id + "/objects/00000"];
    auto index_text = OJson{{"objects", objects}}.dump();
    // The text is dumped once, and its hash, its size and the stored file all come from that same
    // string.
    auto index_sha1 = sha1_hex(index_text);
    auto path = fmt::format("/v1/packages/{}/{}.json", index_sha1, index_id);
    add_file(path, index_text);
    index["sha1"] = index_sha1;
    index["size"] = index_text.size();
    index["totalSize"] = total;
    index["url"] = base_url() + path;
  }
  return v.dump(2);
}

void FakeVendor::add_java_runtimes(const std::vector<std::string>& components, const VendorFileSizes& sizes) {
  OJson list = OJson::object();
  for (const auto& component : components) {
    auto java = add_file("/java/" + component + "/bin/java", "#!/bin/sh\nexit 0\n");
    auto modules = add_file("/java/" + component + "/lib/modules", generated(component, sizes.runtime_bytes));
    auto file = [&](const std::string& sha1, std::uint64_t size, const std::string& name, bool executable) {
      return OJson{
          {"type", "file"},
          {"downloads",
           {{"raw", {{"sha1", sha1}, {"size", size}, {"url", base_url() + "/java/" + component + "/" + name}}}}},
          {"executable", executable}};
    };
    OJson files = OJson::object();
    files["bin"] = {{"type", "directory"}};
    // 17 is the length of the script above: 9 characters and a newline, then 6 and a newline.
    // Changing the script means changing this number too.
    files["bin/java"] = file(java, 17, "bin/java", true);
    files["lib"] = {{"type", "directory"}};
    files["lib/modules"] = file(modules, sizes.runtime_bytes, "lib/modules", false);
    auto manifest_text = OJson{{"files", files}}.dump();
    auto manifest_sha1 = sha1_hex(manifest_text);
    auto path = fmt::format("/v1/packages/{}/manifest.json", manifest_sha1);
    contents_[path] = std::make_shared<const std::string>(manifest_text);
    list[component] = OJson::array(
        {{{"availability", {{"group", 1}, {"progress", 100}}},
          {"manifest", {{"sha1", manifest_sha1}, {"size", manifest_text.size()}, {"url", base_url() + path}}},
          {"version", {{"name", "17.0.8"}, {"released", "2023-07-18T00:00:00+00:00"}}}}});
  }
  OJson index = OJson::object();
  for (const auto* platform :
       {"gamecore", "linux", "linux-i386", "mac-os", "mac-os-arm64", "windows-arm64", "windows-x64", "windows-x86"}) {
    // Every platform gets the same list, so a client finds the same runtimes whichever platform it
    // looks up.
    index[platform] = list;
  }
  contents_["/v1/products/java-runtime/all.json"] = std::make_shared<const std::string>(index.dump());
}

std::string FakeVendor::java_runtime_index_url() const { return base_url() + "/v1/products/java-runtime/all.json"; }

std::string FakeVendor::manifest_url() const { return base_url() + "/mc/game/version_manifest_v2.json"; }
std::string FakeVendor::data_url() const { return base_url() + "/data"; }
std::string FakeVendor::libraries_url() const { return base_url() + "/libraries"; }
std::string FakeVendor::assets_url() const { return base_url() + "/assets"; }

std::string FakeVendor::endpoints_toml() const {
  return fmt::format(
      "version_manifest = \"{}\"\ngame_data = \"{}\"\nlibraries = \"{}\"\nresources = \"{}\"\n"
      "java_runtime_index = \"{}\"\n",
      manifest_url(), data_url(), libraries_url(), assets_url(), java_runtime_index_url());
}

// Returns the rewritten document, not the text passed to the constructor, and throws
// std::out_of_range for an unknown id.
const std::string& FakeVendor::version_text(const std::string& id) const { return versions_.at(id); }

std::uint64_t FakeVendor::total_bytes() const {
  std::uint64_t total = 0;
  for (const auto& f : files_) total += f.size;
  return total;
}

const std::string* FakeVendor::content(const std::string& path) const {
  auto it = contents_.find(path);
  // The pointer refers to the stored bytes and stays owned by this object; an unknown path gives
  // null.
  return it == contents_.end() ? nullptr : it->second.get();
}

void FakeVendor::write_files(const std::filesystem::path& folder) const {
  for (const auto& [path, bytes] : contents_) {
    // The leading slash has to go: joining a folder with an absolute path would drop the folder
    // and write to the root of the file system.
    auto file = folder / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out) throw std::runtime_error("fake vendor: cannot write " + file.string());
  }
}

// The handler holds the same atomic, so the new value applies to requests that arrive after this.
void FakeVendor::set_latency(std::chrono::milliseconds latency) { latency_ms_->store(latency.count()); }

}  // namespace tovel::testing

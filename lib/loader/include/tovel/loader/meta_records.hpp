/*
 * Describes the two services' replies as plain structs and lists their JSON keys beside them. For
 * each struct, for_each_field hands a visitor the key and the member in turn, and the macros at
 * the end declare its reader and writer and give its traits in core. The nesting starts at
 * FabricLoaderArtifact and QuiltVersion, one element of the respective lists, and goes down to
 * single libraries. A change to a struct has to be made in its field list too, and a new struct
 * also in TOVEL_LOADER_RECORDS.
 */
#pragma once
// The loader builds the Fabric and Quilt metadata services list for one game
// version. Read strictly (a missing required key, a repeated key or a value of
// another type refuses the whole reply) and written back with every key, in
// order, an absent value as null; keys the records do not list are dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tovel/core/json.hpp"
#include "tovel/core/record.hpp"

namespace tovel::loader {

// Either key may be absent here, unlike in QuiltLibrary, where both are required.
struct LauncherMetaLibrariesItems {
  std::optional<std::string> name;
  std::optional<std::string> url;
  bool operator==(const LauncherMetaLibrariesItems&) const = default;
};

struct LauncherMetaLibraries {
  std::vector<LauncherMetaLibrariesItems> client;
  std::vector<LauncherMetaLibrariesItems> common;
  std::vector<LauncherMetaLibrariesItems> server;
  bool operator==(const LauncherMetaLibraries&) const = default;
};

struct LauncherMeta {
  std::uint64_t version = 0;
  LauncherMetaLibraries libraries;
  core::OJson mainClass;  // any value, passed through unchanged
  bool operator==(const LauncherMeta&) const = default;
};

// Serves both the `loader` and the `intermediary` object of one entry. gameVersion, separator and
// build are optional, so an object with just maven, version and stable is accepted and is written
// back with those three first, as null.
struct FabricArtifactVersion {
  std::optional<std::string> gameVersion;
  std::optional<std::string> separator;
  std::optional<std::uint64_t> build;
  std::string maven;
  std::string version;
  bool stable = false;
  bool operator==(const FabricArtifactVersion&) const = default;
};

struct FabricLoaderArtifact {
  FabricArtifactVersion loader;
  FabricArtifactVersion intermediary;
  LauncherMeta launcherMeta;
  bool operator==(const FabricLoaderArtifact&) const = default;
};

// Unlike in the Fabric form, separator and build must be present, and build is held in 32 bits, so
// up to 4294967295.
struct QuiltArtifactVersion {
  std::string separator;
  std::uint32_t build = 0;
  std::string maven;
  std::string version;
  bool operator==(const QuiltArtifactVersion&) const = default;
};

struct QuiltVersionHashed {
  std::string maven;
  std::string version;
  bool operator==(const QuiltVersionHashed&) const = default;
};

struct QuiltVersionIntermediary {
  std::string maven;
  std::string version;
  bool operator==(const QuiltVersionIntermediary&) const = default;
};

struct QuiltLibrary {
  std::string name;
  std::string url;
  bool operator==(const QuiltLibrary&) const = default;
};

struct QuiltLibraries {
  std::vector<QuiltLibrary> client;
  std::vector<QuiltLibrary> common;
  std::vector<QuiltLibrary> server;
  bool operator==(const QuiltLibraries&) const = default;
};

// With just `client` present, writing gives client's text, then server and serverLauncher as null.
struct QuiltMainClass {
  std::optional<std::string> client;
  std::optional<std::string> server;
  std::optional<std::string> serverLauncher;
  bool operator==(const QuiltMainClass&) const = default;
};

struct QuiltLauncherMeta {
  std::uint32_t version = 0;
  QuiltLibraries libraries;
  QuiltMainClass mainClass;
  bool operator==(const QuiltLauncherMeta&) const = default;
};

// An entry may lack hashed, intermediary or both; loader and launcherMeta are required, and one
// entry without them refuses the whole list.
struct QuiltVersion {
  QuiltArtifactVersion loader;
  std::optional<QuiltVersionHashed> hashed;
  std::optional<QuiltVersionIntermediary> intermediary;
  QuiltLauncherMeta launcherMeta;
  bool operator==(const QuiltVersion&) const = default;
};

using core::RecordOf;

// C binds to a record being filled as well as to a const one being written, so one list serves
// both directions. The order of the calls is the order of the written keys. A member left out here
// is neither read nor written, yet still counts in operator==.
template <RecordOf<LauncherMetaLibrariesItems> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("url", c.url);
}
template <RecordOf<LauncherMetaLibraries> C, class V>
void for_each_field(C& c, V&& v) {
  v("client", c.client);
  v("common", c.common);
  v("server", c.server);
}
template <RecordOf<LauncherMeta> C, class V>
void for_each_field(C& c, V&& v) {
  v("version", c.version);
  v("libraries", c.libraries);
  v("mainClass", c.mainClass);
}
template <RecordOf<FabricArtifactVersion> C, class V>
void for_each_field(C& c, V&& v) {
  v("gameVersion", c.gameVersion);
  v("separator", c.separator);
  v("build", c.build);
  v("maven", c.maven);
  v("version", c.version);
  v("stable", c.stable);
}
template <RecordOf<FabricLoaderArtifact> C, class V>
void for_each_field(C& c, V&& v) {
  v("loader", c.loader);
  v("intermediary", c.intermediary);
  v("launcherMeta", c.launcherMeta);
}
template <RecordOf<QuiltArtifactVersion> C, class V>
void for_each_field(C& c, V&& v) {
  v("separator", c.separator);
  v("build", c.build);
  v("maven", c.maven);
  v("version", c.version);
}
template <RecordOf<QuiltVersionHashed> C, class V>
void for_each_field(C& c, V&& v) {
  v("maven", c.maven);
  v("version", c.version);
}
template <RecordOf<QuiltVersionIntermediary> C, class V>
void for_each_field(C& c, V&& v) {
  v("maven", c.maven);
  v("version", c.version);
}
template <RecordOf<QuiltLibrary> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("url", c.url);
}
template <RecordOf<QuiltLibraries> C, class V>
void for_each_field(C& c, V&& v) {
  v("client", c.client);
  v("common", c.common);
  v("server", c.server);
}
template <RecordOf<QuiltMainClass> C, class V>
void for_each_field(C& c, V&& v) {
  v("client", c.client);
  v("server", c.server);
  v("serverLauncher", c.serverLauncher);
}
template <RecordOf<QuiltLauncherMeta> C, class V>
void for_each_field(C& c, V&& v) {
  v("version", c.version);
  v("libraries", c.libraries);
  v("mainClass", c.mainClass);
}
template <RecordOf<QuiltVersion> C, class V>
void for_each_field(C& c, V&& v) {
  v("loader", c.loader);
  v("hashed", c.hashed);
  v("intermediary", c.intermediary);
  v("launcherMeta", c.launcherMeta);
}

// Every record of the loader services, named once for the declarations below,
// their traits and their definitions.
#define TOVEL_LOADER_RECORDS(X) \
  X(LauncherMetaLibrariesItems) \
  X(LauncherMetaLibraries)      \
  X(LauncherMeta)               \
  X(FabricArtifactVersion)      \
  X(FabricLoaderArtifact)       \
  X(QuiltArtifactVersion)       \
  X(QuiltVersionHashed)         \
  X(QuiltVersionIntermediary)   \
  X(QuiltLibrary)               \
  X(QuiltLibraries)             \
  X(QuiltMainClass)             \
  X(QuiltLauncherMeta)          \
  X(QuiltVersion)

// The reader fills an existing object and the writer takes a const one. Both are declared in the
// records' own namespace, so argument-dependent lookup finds them from core.
#define TOVEL_LOADER_RECORD_IO(R)                               \
  core::JsonResult<void> read_value(core::JsonReader& r, R& v); \
  void to_json(core::OJson& j, const R& v);
TOVEL_LOADER_RECORDS(TOVEL_LOADER_RECORD_IO)
#undef TOVEL_LOADER_RECORD_IO

}  // namespace tovel::loader

namespace tovel::core {
// The traits are given inside tovel::core, so the macro takes the records' namespace as an
// argument. MissingKeys::Refused makes a reply without a required key fail instead of leaving a
// member's default, such as build = 0, to pass for a real value.
#define TOVEL_LOADER_RECORD_TRAITS(R) TOVEL_RECORD(loader, R, MissingKeys::Refused)
TOVEL_LOADER_RECORDS(TOVEL_LOADER_RECORD_TRAITS)
#undef TOVEL_LOADER_RECORD_TRAITS
}  // namespace tovel::core

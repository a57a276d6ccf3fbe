#pragma once
// The one list of fields of each version record, in the order they are
// written. Every key may be missing unless its field is required; only a
// version's `id` and the keys of its member records are.

#include "tovel/core/record.hpp"
#include "tovel/version/version.hpp"

namespace tovel::version {

using core::RecordOf;

template <RecordOf<Arguments> C, class V>
void for_each_field(C& c, V&& v) {
  v("game", c.game);
  v("jvm", c.jvm);
}

// The index's digest is not among them: it is read beside these (see version_json.cpp) and never written.
template <RecordOf<AssetIndex> C, class V>
void for_each_field(C& c, V&& v) {
  v("size", c.size);
  v("url", c.url);
  v("id", c.id);
  v("totalSize", c.totalSize);
}

template <RecordOf<Download> C, class V>
void for_each_field(C& c, V&& v) {
  v("sha1", c.sha1);
  v("size", c.size);
  v("url", c.url);
}

template <RecordOf<JavaVersion> C, class V>
void for_each_field(C& c, V&& v) {
  v("component", c.component);
  v("majorVersion", c.majorVersion);
}

template <RecordOf<LoggingFileDownload> C, class V>
void for_each_field(C& c, V&& v) {
  v("id", c.id);
  v("sha1", c.sha1);
  v("size", c.size);
  v("url", c.url);
}

template <RecordOf<Logging> C, class V>
void for_each_field(C& c, V&& v) {
  v("file", c.file);
  v("argument", c.argument);
  v("type", c.type);
}

template <RecordOf<Version> C, class V>
void for_each_field(C& c, V&& v) {
  v("id", c.id);
  v("time", c.time);
  v("type", c.type);
  v("releaseTime", c.releaseTime);
  v("inheritsFrom", c.inheritsFrom);
  v("minimumLauncherVersion", c.minimumLauncherVersion);
  v("minecraftArguments", c.minecraftArguments);
  v("arguments", c.arguments);
  v("mainClass", c.mainClass);
  v("libraries", c.libraries);
  v("jar", c.jar);
  v("assetIndex", c.assetIndex);
  v("assets", c.assets);
  v("downloads", c.downloads);
  v("client", c.client);
  v("server", c.server);
  v("logging", c.logging);
  v("javaVersion", c.javaVersion);
  v("clientVersion", c.clientVersion);
}

template <RecordOf<LibraryDownloadInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("sha1", c.sha1);
  v("size", c.size);
  v("url", c.url);
  v("path", c.path);
}

template <RecordOf<QuiltLibrary> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("url", c.url);
}

template <RecordOf<LauncherMetaLibrariesItems> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("url", c.url);
}

}  // namespace tovel::version

namespace tovel::core {

TOVEL_RECORD(version, Arguments, MissingKeys::Refused)
TOVEL_RECORD(version, AssetIndex, MissingKeys::Refused)
TOVEL_RECORD(version, Download, MissingKeys::Refused)
TOVEL_RECORD(version, JavaVersion, MissingKeys::Refused)
TOVEL_RECORD(version, LoggingFileDownload, MissingKeys::Refused)
TOVEL_RECORD(version, Logging, MissingKeys::Refused)
TOVEL_RECORD(version, Version, MissingKeys::Refused)
TOVEL_RECORD(version, LibraryDownloadInfo, MissingKeys::Refused)
TOVEL_RECORD(version, QuiltLibrary, MissingKeys::Refused)
TOVEL_RECORD(version, LauncherMetaLibrariesItems, MissingKeys::Refused)

}  // namespace tovel::core

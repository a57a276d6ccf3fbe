#include "tovel/loader/meta_records.hpp"

namespace tovel::loader {

#define TOVEL_LOADER_RECORD_IO(R)                                                                     \
  core::JsonResult<void> read_value(core::JsonReader& r, R& v) { return core::read_record_fields(r, v); } \
  void to_json(core::OJson& j, const R& v) { core::write_record_fields(j, v); }
TOVEL_LOADER_RECORD_IO(LauncherMetaLibrariesItems)
TOVEL_LOADER_RECORD_IO(LauncherMetaLibraries)
TOVEL_LOADER_RECORD_IO(LauncherMeta)
TOVEL_LOADER_RECORD_IO(FabricArtifactVersion)
TOVEL_LOADER_RECORD_IO(FabricLoaderArtifact)
TOVEL_LOADER_RECORD_IO(QuiltArtifactVersion)
TOVEL_LOADER_RECORD_IO(QuiltVersionHashed)
TOVEL_LOADER_RECORD_IO(QuiltVersionIntermediary)
TOVEL_LOADER_RECORD_IO(QuiltLibrary)
TOVEL_LOADER_RECORD_IO(QuiltLibraries)
TOVEL_LOADER_RECORD_IO(QuiltMainClass)
TOVEL_LOADER_RECORD_IO(QuiltLauncherMeta)
TOVEL_LOADER_RECORD_IO(QuiltVersion)
#undef TOVEL_LOADER_RECORD_IO

}  // namespace tovel::loader

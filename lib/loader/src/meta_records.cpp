#include "tovel/loader/meta_records.hpp"

namespace tovel::loader {

#define TOVEL_LOADER_RECORD_IO(R)                                                                     \
  core::JsonResult<void> read_value(core::JsonReader& r, R& v) { return core::read_record_fields(r, v); } \
  void to_json(core::OJson& j, const R& v) { core::write_record_fields(j, v); }
TOVEL_LOADER_RECORDS(TOVEL_LOADER_RECORD_IO)
#undef TOVEL_LOADER_RECORD_IO

}  // namespace tovel::loader

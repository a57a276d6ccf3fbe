/*
 * Applies the JSON macro to the shared list of loader records.
 */
#include "tovel/loader/meta_records.hpp"

namespace tovel::loader {

TOVEL_LOADER_RECORDS(TOVEL_RECORD_JSON)

}  // namespace tovel::loader

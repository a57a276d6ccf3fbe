# Writes the header of the run-time libraries' build constants: file names,
# sizes and SHA-256 digests. Rewritten only when its text changes.
foreach(lib VARNEL CADENO)
  get_filename_component(${lib}_NAME ${${lib}_FILE} NAME)
  file(SIZE ${${lib}_FILE} ${lib}_SIZE)
  if(${lib}_SHA256 STREQUAL "")
    file(SHA256 ${${lib}_FILE} ${lib}_SHA256)
  endif()
  string(TOLOWER "${${lib}_SHA256}" ${lib}_SHA256)
  if(NOT ${lib}_SHA256 MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "The ${lib} digest must be 64 hexadecimal characters, not \"${${lib}_SHA256}\"")
  endif()
  string(LENGTH "${${lib}_SHA256}" length)
  if(NOT length EQUAL 64)
    message(FATAL_ERROR "The ${lib} digest must be 64 hexadecimal characters, not \"${${lib}_SHA256}\"")
  endif()
endforeach()
set(text "#pragma once
// Generated at build time from the run-time libraries; do not edit.
#include <cstdint>
#include <string_view>
namespace tovel::multiplayer::build {
inline constexpr std::string_view kVarnelFile = \"${VARNEL_NAME}\";
inline constexpr std::uint64_t kVarnelSize = ${VARNEL_SIZE};
inline constexpr std::string_view kVarnelSha256 = \"${VARNEL_SHA256}\";
inline constexpr std::string_view kCadenoFile = \"${CADENO_NAME}\";
inline constexpr std::string_view kCadenoSha256 = \"${CADENO_SHA256}\";
}  // namespace tovel::multiplayer::build
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()

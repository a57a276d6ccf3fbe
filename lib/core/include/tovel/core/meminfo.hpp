#pragma once
// The figures of the kernel's memory report (/proc/meminfo) the launcher
// reads, in bytes: how much memory a game may be given, and how much
// unwritten data the machine holds before the downloads sync a file system.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovel::core {

struct MemoryInfo {
  std::optional<std::uint64_t> available;  // MemAvailable: missing before Linux 3.14
  std::uint64_t free = 0;                  // MemFree
  std::uint64_t dirty = 0;                 // Dirty: written, not yet on its way to the disk
  std::uint64_t writeback = 0;             // Writeback: on its way to the disk
};

// Reads the report's text; a line it does not know or cannot read is passed over.
MemoryInfo parse_memory_info(std::string_view text);
// The running machine's figures; every field zero (`available` missing) when the report cannot be read.
MemoryInfo memory_info();

}  // namespace tovel::core

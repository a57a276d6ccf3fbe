// The generated colour tables (lib/worldmap/tables), carried inside the program.

#include <array>
#include <string_view>

#include "tovel/worldmap/colors.hpp"

// The assembler copies the file's bytes into read-only data between two labels, so the file must
// exist when this is built. The zero byte follows the end label and is not part of the content.
// The C linkage keeps the declared names equal to the labels.
#define TOVEL_TABLE(sym, file)                                                                                   \
  asm(".pushsection .rodata\n.global " #sym "\n.balign 16\n" #sym ":\n.incbin \"" TOVEL_WORLDMAP_TABLES "/" file \
      "\"\n.global " #sym "_end\n" #sym "_end:\n.byte 0\n.popsection\n");                                        \
  extern "C" const char sym[];                                                                                   \
  extern "C" const char sym##_end[];

// A table added here can be chosen only once it also has a row in embedded_table_for.
TOVEL_TABLE(tovel_wm_1451, "colors-1451.json")
TOVEL_TABLE(tovel_wm_1901, "colors-1901.json")
TOVEL_TABLE(tovel_wm_2200, "colors-2200.json")
TOVEL_TABLE(tovel_wm_2504, "colors-2504.json")
TOVEL_TABLE(tovel_wm_2681, "colors-2681.json")
TOVEL_TABLE(tovel_wm_2834, "colors-2834.json")
TOVEL_TABLE(tovel_wm_3080, "colors-3080.json")
TOVEL_TABLE(tovel_wm_3207, "colors-3207.json")
TOVEL_TABLE(tovel_wm_3940, "colors-3940.json")
TOVEL_TABLE(tovel_wm_4536, "colors-4536.json")
TOVEL_TABLE(tovel_wm_4764, "colors-4764.json")
TOVEL_TABLE(tovel_wm_4883, "colors-4883.json")
TOVEL_TABLE(tovel_wm_4998, "colors-4998.json")
TOVEL_TABLE(tovel_wm_classes, "block_classes.json")
TOVEL_TABLE(tovel_wm_colors_csv, "colors.csv")
TOVEL_TABLE(tovel_wm_biomes_csv, "biome_colors.csv")

namespace tovel::worldmap {

namespace {
// Names the tables' content in this file's compiled form (see CMakeLists.txt).
[[maybe_unused]] constexpr std::string_view kTablesDigest = TOVEL_WORLDMAP_TABLES_DIGEST;

// The length comes from the two labels, not from a terminator. The bytes last as long as the
// program, so the views may be kept.
std::string_view view(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}
#define TOVEL_VIEW(sym) view(sym, sym##_end)

// The two groups: ids as biome keys up to 2833, names from 2834 on.
struct Entry {
  // The lowest data version the table serves; it holds until the next start in the same group.
  int start;
  std::string_view json;
};
}  // namespace

// Version 2600 is in the numeric group, where 2681 is too high and 2504 fits. Version 3000 gets
// 2834.
EmbeddedTable embedded_table_for(int data_version) {
  // Starts must ascend within each group, because the search takes the first fit from the end.
  const std::array<Entry, 13> tables = {{
      {1451, TOVEL_VIEW(tovel_wm_1451)},
      {1901, TOVEL_VIEW(tovel_wm_1901)},
      {2200, TOVEL_VIEW(tovel_wm_2200)},
      {2504, TOVEL_VIEW(tovel_wm_2504)},
      {2681, TOVEL_VIEW(tovel_wm_2681)},
      {2834, TOVEL_VIEW(tovel_wm_2834)},
      {3080, TOVEL_VIEW(tovel_wm_3080)},
      {3207, TOVEL_VIEW(tovel_wm_3207)},
      {3940, TOVEL_VIEW(tovel_wm_3940)},
      {4536, TOVEL_VIEW(tovel_wm_4536)},
      {4764, TOVEL_VIEW(tovel_wm_4764)},
      {4883, TOVEL_VIEW(tovel_wm_4883)},
      {4998, TOVEL_VIEW(tovel_wm_4998)},
  }};
  const bool numeric = data_version <= 2833;
  // Inclusive positions in the array above; adding or removing a row means adjusting them.
  std::size_t first = numeric ? 0 : 5, last = numeric ? 4 : 12;
  // From the group's newest table backwards; the group's first when none starts low enough.
  for (std::size_t i = last + 1; i-- > first;) {
    if (tables[i].start <= data_version) return {tables[i].start, numeric, tables[i].json};
  }
  // Reached just for versions below 1451, since 2834 fits the whole named group.
  return {tables[first].start, numeric, tables[first].json};
}

std::string_view embedded_block_classes() { return TOVEL_VIEW(tovel_wm_classes); }
std::string_view embedded_legacy_colors() { return TOVEL_VIEW(tovel_wm_colors_csv); }
std::string_view embedded_legacy_biome_colors() { return TOVEL_VIEW(tovel_wm_biomes_csv); }

}  // namespace tovel::worldmap

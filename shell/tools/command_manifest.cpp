// Reads the command manifest (shell/commands.manifest) and writes what is made of it: the window's access list
// and the manifest's table for the back end, and the interface's typed command map.
//
//   tovel-command-manifest <manifest> <output .cpp> <output .ts>
//   tovel-command-manifest --check <manifest> <checked-in .ts>
//
// The second form fails when the checked-in map is not what the manifest makes: the page is type-checked and
// built from the checked-in file, so a manifest edit must reach it.
//
// The manifest, one command a line (plugin|command), in the order of the typed map:
//   allow  <plugin>|<command>                       the window may call it; the page does not
//   allow  <plugin>|<command>  <args> -> <answer>   the window may call it, and the page does with these types
//   refuse <plugin>|<command>                       registered, and refused to the window on purpose
//   unregistered <plugin>|<command>                 allowed, and registered by no plugin: a call is not found
//   from <module>: <Name>, <Name>, ...              the typed map's imports (repeated lines add names)
//   // text                                         the comment of the typed command below it
//   # text                                          the manifest's own comment
// A blank line before a typed command starts a new group in the map.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"

namespace {

struct Entry {
  std::string plugin;
  std::string command;
  bool allowed = false;
  bool registered = true;
  bool typed = false;
  std::string args;
  std::string answer;
  std::vector<std::string> comments;
  bool starts_group = false;
};

struct Manifest {
  std::vector<Entry> entries;
  std::vector<std::pair<std::string, std::vector<std::string>>> imports;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "tovel-command-manifest: %s\n", message.c_str());
  std::exit(1);
}

std::string trim(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

bool all_of_set(const std::string& s, const char* set) {
  return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}

std::string read_file(const std::string& path) {
  auto text = tovel::core::read_file(path);
  if (!text) fail("cannot read " + path + ": " + text.error().message());
  return *text;
}

Manifest read_manifest(const std::string& path) {
  std::istringstream in(read_file(path));
  Manifest m;
  std::set<std::string> seen;
  std::vector<std::string> comments;
  bool blank = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    auto where = [&] { return fmt::format("{}:{}: ", path, number); };
    line = trim(line);
    if (line.empty()) {
      blank = true;
      comments.clear();
      continue;
    }
    if (line.starts_with("#")) continue;
    if (line.starts_with("//")) {
      comments.push_back(line);
      continue;
    }
    if (line.starts_with("from ")) {
      auto colon = line.find(':');
      if (colon == std::string::npos) fail(where() + "an import names its module, a colon, then its names");
      std::vector<std::string> names;
      std::istringstream list(line.substr(colon + 1));
      for (std::string name; std::getline(list, name, ',');) {
        if (!trim(name).empty()) names.push_back(trim(name));
      }
      // A module's names may go on over several lines.
      auto module = trim(line.substr(5, colon - 5));
      auto it = std::find_if(m.imports.begin(), m.imports.end(), [&](const auto& i) { return i.first == module; });
      if (it == m.imports.end()) it = m.imports.insert(m.imports.end(), {module, {}});
      it->second.insert(it->second.end(), names.begin(), names.end());
      continue;
    }
    Entry e;
    std::string rest;
    if (line.starts_with("allow ")) {
      e.allowed = true;
      rest = trim(line.substr(6));
    } else if (line.starts_with("refuse ")) {
      rest = trim(line.substr(7));
    } else if (line.starts_with("unregistered ")) {
      e.allowed = true;
      e.registered = false;
      rest = trim(line.substr(13));
    } else {
      fail(where() + "a line is \"allow\", \"refuse\", \"unregistered\", \"from\", a comment or blank");
    }
    auto end = rest.find_first_of(" \t");
    std::string name = rest.substr(0, end);
    std::string types = end == std::string::npos ? "" : trim(rest.substr(end));
    auto bar = name.find('|');
    if (bar == std::string::npos) fail(where() + "a command is named <plugin>|<command>");
    e.plugin = name.substr(0, bar);
    e.command = name.substr(bar + 1);
    if (!all_of_set(e.plugin, "abcdefghijklmnopqrstuvwxyz-") || !all_of_set(e.command, "abcdefghijklmnopqrstuvwxyz_")) {
      fail(where() + "\"" + name + "\" is not a command name");
    }
    if (!seen.insert(name).second) fail(where() + name + " is listed twice");
    if (!types.empty()) {
      if (!e.allowed || !e.registered) fail(where() + "only a command the page can call has types");
      auto arrow = types.find(" -> ");
      if (arrow == std::string::npos) fail(where() + "types are written <args> -> <answer>");
      e.typed = true;
      e.args = trim(types.substr(0, arrow));
      e.answer = trim(types.substr(arrow + 4));
      e.comments = std::move(comments);
      e.starts_group = blank;
      blank = false;
    }
    comments.clear();
    m.entries.push_back(std::move(e));
  }
  return m;
}

std::string cpp_source(const Manifest& m) {
  std::vector<const Entry*> allowed;
  for (const auto& e : m.entries) {
    if (e.allowed) allowed.push_back(&e);
  }
  std::sort(allowed.begin(), allowed.end(), [](const Entry* a, const Entry* b) {
    return std::tie(a->plugin, a->command) < std::tie(b->plugin, b->command);
  });
  std::string out =
      "// Made from shell/commands.manifest by tovel-command-manifest at build time; edit the manifest.\n"
      "#include <array>\n\n"
      "#include \"tovel/shell/access_list.hpp\"\n\n"
      "namespace tovel::shell {\n\n"
      "namespace {\n"
      "// Sorted by plugin, then command.\n";
  out += fmt::format("constexpr std::array<AllowedCommand, {}> kAllowed = {{{{\n", allowed.size());
  for (const auto* e : allowed) out += fmt::format("    {{\"{}\", \"{}\"}},\n", e->plugin, e->command);
  out += "}};\n\n";
  out += fmt::format("constexpr std::array<ManifestEntry, {}> kManifest = {{{{\n", m.entries.size());
  for (const auto& e : m.entries) {
    out += fmt::format("    {{\"{}\", \"{}\", {}, {}}},\n", e.plugin, e.command, e.allowed ? "true" : "false",
                       e.registered ? "true" : "false");
  }
  out +=
      "}};\n"
      "}  // namespace\n\n"
      "std::span<const AllowedCommand> access_list() { return kAllowed; }\n\n"
      "std::span<const ManifestEntry> command_manifest() { return kManifest; }\n\n"
      "}  // namespace tovel::shell\n";
  return out;
}

// The interface's formatting: lines of at most 120 characters, a longer import or entry broken up.
constexpr std::size_t kWidth = 120;

std::string ts_source(const Manifest& m) {
  std::string out =
      "// Made from shell/commands.manifest by tovel-command-manifest; edit the manifest, then run\n"
      "// `cmake --build build/release --target commands-ts` (a test fails while this file differs).\n"
      "// Every command the interface calls, with its arguments and its answer.\n\n";
  for (const auto& [module, names] : m.imports) {
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    std::string one = fmt::format("import type {{ {} }} from \"{}\";\n", joined, module);
    if (one.size() - 1 <= kWidth) {
      out += one;
    } else {
      out += "import type {\n";
      for (const auto& n : names) out += "  " + n + ",\n";
      out += fmt::format("}} from \"{}\";\n", module);
    }
  }
  out +=
      "\nexport type Command<A, R> = { args: A; answer: R };\n\n"
      "export interface Commands {\n";
  bool first = true;
  for (const auto& e : m.entries) {
    if (!e.typed) continue;
    if (e.starts_group && !first) out += "\n";
    first = false;
    for (const auto& c : e.comments) out += "  " + c + "\n";
    std::string one = fmt::format("  \"plugin:{}|{}\": Command<{}, {}>;", e.plugin, e.command, e.args, e.answer);
    if (one.size() <= kWidth) {
      out += one + "\n";
    } else {
      out +=
          fmt::format("  \"plugin:{}|{}\": Command<\n    {},\n    {}\n  >;\n", e.plugin, e.command, e.args, e.answer);
    }
  }
  out +=
      "}\n\n"
      "// Every command name once; the type makes the list complete.\n"
      "const listed: { [C in keyof Commands]: true } = {\n";
  for (const auto& e : m.entries) {
    if (e.typed) out += fmt::format("  \"plugin:{}|{}\": true,\n", e.plugin, e.command);
  }
  out +=
      "};\n\n"
      "export const COMMAND_NAMES = Object.keys(listed) as (keyof Commands)[];\n";
  return out;
}

// Rewrites an output only when it changes, so what depends on it is not rebuilt for nothing.
void write_if_changed(const std::string& path, const std::string& text) {
  if (auto old = tovel::core::read_file(path); old && *old == text) return;
  if (auto written = tovel::core::write_file_atomic(path, text); !written) {
    fail("cannot write " + path + ": " + written.error().message());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--check") {
    auto expected = ts_source(read_manifest(argv[2]));
    if (read_file(argv[3]) != expected) {
      fail(std::string(argv[3]) + " is not what " + argv[2] +
           " makes: run `cmake --build build/release --target commands-ts` and commit the result");
    }
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: tovel-command-manifest <manifest> <output .cpp> <output .ts>\n"
                 "       tovel-command-manifest --check <manifest> <checked-in .ts>\n");
    return 2;
  }
  auto manifest = read_manifest(argv[1]);
  write_if_changed(argv[2], cpp_source(manifest));
  write_if_changed(argv[3], ts_source(manifest));
  return 0;
}

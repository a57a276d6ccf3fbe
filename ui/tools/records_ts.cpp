// Writes ui/src/generated/records.ts: the page's types of the records that
// cross the IPC, and the configuration's defaults, from the records' own field
// lists (core/record.hpp) and the writers the answers go through. With --check
// it writes nothing and fails when the file differs, so a field added on one
// side only fails the tests until the page follows.
//
//   tovel-records-ts <file>           write the file
//   tovel-records-ts --check <file>   compare with the file

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "tovel/account/account_fields.hpp"
#include "tovel/config/config_fields.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/record.hpp"
#include "tovel/core/uuid.hpp"
#include "tovel/download/state_fields.hpp"
#include "tovel/folder/data_location_fields.hpp"
#include "tovel/music/music_fields.hpp"
#include "tovel/platform/platform_fields.hpp"
#include "tovel/update/update_fields.hpp"

namespace {

using namespace tovel;

// Enumerations are written as their names; the page's type is the union of
// what the writer gives for each of the enumerators, counted here.
struct EnumType {
  std::string_view name;
  int count;
};
template <class E>
constexpr EnumType kEnum = {};
template <>
constexpr EnumType kEnum<config::GcType> = {"GcType", 4};
template <>
constexpr EnumType kEnum<config::UpdateChannel> = {"UpdateChannel", 3};
template <>
constexpr EnumType kEnum<download::DownloadPhase> = {"DownloadPhase", 2};
template <>
constexpr EnumType kEnum<platform::Arch> = {"Arch", 8};
template <>
constexpr EnumType kEnum<platform::OsFamily> = {"OsFamily", 3};

// Keys whose text the page narrows to its own lists (the palettes it draws,
// the languages it carries); the generated file takes those types from
// types.ts.
struct Narrowed {
  std::string_view record, key, type;
};
constexpr Narrowed kNarrowed[] = {
    {"AppearanceConfig", "palette", "PaletteName"},
    {"Config", "language", "LanguageCode | null"},
};
constexpr std::string_view kPageTypes[] = {"LanguageCode", "PaletteName"};

class Writer {
 public:
  template <class T>
  std::string type_of() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<U>) {
      return "number";
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::filesystem::path> ||
                         std::is_same_v<U, core::Uuid>) {
      return "string";
    } else if constexpr (std::is_same_v<U, core::Json> || std::is_same_v<U, core::OJson> ||
                         std::is_same_v<U, platform::OsVersion>) {
      return "unknown";
    } else if constexpr (core::is_optional_v<U>) {
      return type_of<typename U::value_type>() + " | null";
    } else if constexpr (core::is_vector_v<U>) {
      auto inner = type_of<typename U::value_type>();
      return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    } else if constexpr (core::is_string_map_v<U>) {
      return "Record<string, " + type_of<typename U::mapped_type>() + ">";
    } else if constexpr (std::is_same_v<U, account::Account>) {
      return account_type();
    } else if constexpr (std::is_enum_v<U>) {
      return enum_type<U>();
    } else {
      static_assert(core::Record<U>, "a field of a type the page's types do not know");
      return record_type<U>();
    }
  }

  std::string text() const {
    std::string out =
        "// Written by ui/tools/records_ts.cpp from the back end's record lists; do not edit.\n"
        "// `cmake --build build/release --target ui_records_ts` writes it again.\n\n";
    out += "import type { ";
    for (std::size_t i = 0; i < std::size(kPageTypes); ++i) out += (i ? ", " : "") + std::string(kPageTypes[i]);
    out += " } from \"../types\";\n";
    for (const auto& block : blocks_) out += "\n" + block;
    return out;
  }

  void add(std::string block) { blocks_.push_back(std::move(block)); }

  // Every narrowing must still name a key that exists.
  bool all_narrowings_used() const {
    for (const auto& n : kNarrowed) {
      if (!used_.count(std::string(n.record) + "." + std::string(n.key))) {
        std::fprintf(stderr, "tovel-records-ts: no key %s.%s to narrow\n", std::string(n.record).c_str(),
                     std::string(n.key).c_str());
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<std::string> blocks_;
  std::set<std::string> named_;
  std::set<std::string> used_;

  bool first_time(std::string_view name) { return named_.insert(std::string(name)).second; }

  template <class E>
  std::string enum_type() {
    constexpr auto name = kEnum<E>.name;
    static_assert(!name.empty(), "an enumeration the page's types do not know");
    if (first_time(name)) {
      std::string alias = "export type " + std::string(name) + " =";
      for (int i = 0; i < kEnum<E>.count; ++i) {
        core::OJson j = static_cast<E>(i);
        alias += (i ? " | " : " ") + j.dump();
      }
      add(alias + ";\n");
    }
    return std::string(name);
  }

  std::string account_type() {
    if (first_time("Account")) {
      std::string alias = "export type Account =\n";
      auto variant = [&]<class A>(account::AccountKind kind) {
        alias += "  | { type: \"" + std::string(account::account_kind_name(kind)) + "\"; data: " + type_of<A>() + " }";
      };
      variant.operator()<account::MicrosoftAccount>(account::AccountKind::Microsoft);
      alias += "\n";
      variant.operator()<account::OfflineAccount>(account::AccountKind::Offline);
      alias += "\n";
      variant.operator()<account::YggdrasilAccount>(account::AccountKind::Yggdrasil);
      add(alias + ";\n");
    }
    return "Account";
  }

  struct FieldLines {
    Writer& w;
    std::string_view record;
    std::string& body;

    template <class T, class... Extra>
    void operator()(std::string_view key, const T&, const Extra&...) {
      std::string type;
      constexpr bool omitted = core::omitted_when_absent_in<Extra...>;
      for (const auto& n : kNarrowed) {
        if (n.record == record && n.key == key) type = n.type;
      }
      if (!type.empty()) {
        w.used_.insert(std::string(record) + "." + std::string(key));
      } else if constexpr (omitted) {
        type = w.type_of<typename T::value_type>();
      } else {
        type = w.type_of<T>();
      }
      body += "  " + std::string(key) + (omitted ? "?: " : ": ") + type + ";\n";
    }
    template <class T>
    void required(std::string_view key, const T& member) {
      (*this)(key, member);
    }
  };

  template <class R>
  std::string record_type() {
    constexpr auto name = core::RecordTraits<R>::type_name;
    if (first_time(name)) {
      // Reserve the place first, so the record comes before the records it names.
      blocks_.emplace_back();
      const std::size_t at = blocks_.size() - 1;
      std::string body;
      const R record{};
      for_each_field(record, FieldLines{*this, name, body});
      blocks_[at] = "export interface " + std::string(name) + " {\n" + body + "}\n";
    }
    return std::string(name);
  }
};

bool plain_key(const std::string& key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// A value as a TypeScript literal in the page's own style: plain keys
// unquoted, two-space indents, trailing commas.
std::string literal(const core::OJson& value, const std::string& indent) {
  if (value.is_object() && !value.empty()) {
    std::string out = "{\n";
    for (const auto& [key, v] : value.items()) {
      out += indent + "  " + (plain_key(key) ? key : core::OJson(key).dump()) + ": " + literal(v, indent + "  ") + ",\n";
    }
    return out + indent + "}";
  }
  return value.dump();
}

std::string generate() {
  Writer w;
  // The records the page receives or sends, in the order the file lists them.
  w.type_of<config::Config>();
  w.type_of<account::Accounts>();
  w.type_of<account::WaitingProgress>();
  w.type_of<download::DownloadState>();
  w.type_of<update::UpdateInfo>();
  w.type_of<music::MusicFile>();
  w.type_of<platform::PlatformInfo>();
  w.type_of<folder::DataLocation>();
  if (!w.all_narrowings_used()) std::exit(2);

  // The launcher's defaults, shown until the stored configuration has loaded:
  // the very record a new configuration file is written from.
  core::OJson defaults = config::serialize_config_json(config::default_config());
  w.add("// The launcher's defaults, shown until the stored configuration has loaded.\n"
        "export function defaultConfig(): Config {\n  return " +
        literal(defaults, "  ") + ";\n}\n");
  return w.text();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: tovel-records-ts [--check] <records.ts>\n");
    return 2;
  }
  const std::filesystem::path file = argv[argc - 1];
  const std::string text = generate();
  if (check) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream have;
    have << in.rdbuf();
    if (have.str() == text) return 0;
    std::fprintf(stderr,
                 "%s is not what the back end's records give; run `cmake --build build/release --target "
                 "ui_records_ts` and bring the page along with the change.\n",
                 file.c_str());
    return 1;
  }
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "tovel-records-ts: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}

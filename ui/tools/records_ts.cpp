// Writes ui/src/generated/records.ts: the page's types of the records that
// cross the IPC, and the configuration's defaults, from the records' own field
// and variant lists (core/record.hpp), the enumerations' name tables
// (core/enum_names.hpp) and the writers the answers go through. With --check
// it writes nothing and fails when the file differs, so a field or a value
// added on one side only fails the tests until the page follows.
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
#include "tovel/install/progress_fields.hpp"
#include "tovel/instance/instance_fields.hpp"
#include "tovel/instance/version_order.hpp"
#include "tovel/launch/launch_progress_fields.hpp"
#include "tovel/music/music_fields.hpp"
#include "tovel/platform/platform_fields.hpp"
#include "tovel/update/update_fields.hpp"

namespace {

using namespace tovel;

// Enumerations are written as their names; the page's type of a field is the
// union of the names in the enumeration's table, under the type name given here.
template <class E>
constexpr std::string_view kEnumType;
template <>
constexpr std::string_view kEnumType<config::GcType> = "GcType";
template <>
constexpr std::string_view kEnumType<config::UpdateChannel> = "UpdateChannel";
template <>
constexpr std::string_view kEnumType<download::DownloadPhase> = "DownloadPhase";
template <>
constexpr std::string_view kEnumType<instance::ModLoaderType> = "ModLoaderType";
template <>
constexpr std::string_view kEnumType<instance::InstanceSortBy> = "InstanceSort";
template <>
constexpr std::string_view kEnumType<platform::Arch> = "Arch";
template <>
constexpr std::string_view kEnumType<platform::OsFamily> = "OsFamily";

// Records the page also builds itself (a new instance's settings): a key their
// reader keeps its default for may be left out, except a nested record, which
// the page always gives whole.
constexpr std::string_view kLeftOutKeys[] = {"InstanceConfig", "InstanceRuntime", "InstanceLaunchConfig"};

// What a record's variant list is called with (core/record.hpp).
struct VariantProbe {
  template <class E>
  void keys(std::string_view, E, std::string_view);
  template <class E>
  void bare(E);
  template <class E, class T>
  void carrying(E, const T&);
};
template <class R>
concept VariantRecord = requires(const R& r, VariantProbe& p) {
  for_each_variant(r, p);
};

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
    } else if constexpr (std::is_integral_v<U> && sizeof(U) > 4) {
      // Past 2^53 the page holds such an integer as a bigint (ui/src/exactJson.ts), never as a rounded number.
      return "number | bigint";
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
    } else if constexpr (VariantRecord<U>) {
      static_assert(core::Record<U>, "a variant record needs its name");
      return variant_type<U>();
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

  // Every narrowing must still name a key that exists, and every record said to be built by the page a record.
  bool all_narrowings_used() const {
    for (auto name : kLeftOutKeys) {
      if (!named_.count(std::string(name))) {
        std::fprintf(stderr, "tovel-records-ts: no record %s\n", std::string(name).c_str());
        return false;
      }
    }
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

  // The union of the names in the enumeration's table.
  template <class E>
  std::string enum_type() {
    constexpr auto name = kEnumType<E>;
    static_assert(!name.empty(), "an enumeration the page's types do not know");
    if (first_time(name)) {
      std::string alias = "export type " + std::string(name) + " =";
      const auto& names = enum_names(E{});
      static_assert(core::names_cover_every_value(enum_names(E{})), "every value needs its name");
      for (std::size_t i = 0; i < names.size(); ++i) alias += (i ? " | " : " ") + core::OJson(names[i].name).dump();
      add(alias + ";\n");
    }
    return std::string(name);
  }

  // A record of several shapes: one member of the union per payload, naming
  // every tag value that carries it, in the order of the list.
  template <class R>
  struct VariantShapes {
    Writer& w;
    std::string tag_key, payload_key;
    struct Shape {
      std::string payload;  // empty: no payload
      std::string tags;     // the union of the tag values' names
    };
    std::vector<Shape> shapes;
    std::vector<int> seen;

    template <class E>
    void keys(std::string_view tag, E, std::string_view payload) {
      tag_key = tag;
      payload_key = payload;
      seen.assign(enum_names(E{}).size(), 0);
    }
    template <class E>
    void bare(E value) {
      add(value, "");
    }
    template <class E, class T>
    void carrying(E value, const T&) {
      if constexpr (core::is_optional_v<T>) {
        add(value, "?: " + w.type_of<typename T::value_type>());
      } else {
        add(value, ": " + w.type_of<T>());
      }
    }
    template <class E>
    void add(E value, const std::string& payload) {
      ++seen[static_cast<std::size_t>(value)];
      const std::string tag = core::OJson(core::enum_name(value)).dump();
      for (auto& shape : shapes) {
        if (shape.payload == payload) {
          shape.tags += " | " + tag;
          return;
        }
      }
      shapes.push_back({payload, tag});
    }
  };

  // The record's block, written once by `write` at the place of its first mention, so a record comes
  // before the records it names.
  template <class R, class Write>
  std::string named_block(Write write) {
    constexpr auto name = core::RecordTraits<R>::type_name;
    if (first_time(name)) {
      blocks_.emplace_back();
      const std::size_t at = blocks_.size() - 1;
      blocks_[at] = write(name);
    }
    return std::string(name);
  }

  template <class R>
  std::string variant_type() {
    return named_block<R>([&](std::string_view name) {
      const R record{};
      VariantShapes<R> shapes{*this, {}, {}, {}, {}};
      for_each_variant(record, shapes);
      for (std::size_t i = 0; i < shapes.seen.size(); ++i) {
        if (shapes.seen[i] != 1) {
          std::fprintf(stderr, "tovel-records-ts: %s lists its value %zu %d times\n", std::string(name).c_str(), i,
                       shapes.seen[i]);
          std::exit(2);
        }
      }
      std::string alias = "export type " + std::string(name) + " =\n";
      for (const auto& shape : shapes.shapes) {
        alias += "  | { " + shapes.tag_key + ": " + shape.tags;
        if (!shape.payload.empty()) alias += "; " + shapes.payload_key + shape.payload;
        alias += " }\n";
      }
      return alias.substr(0, alias.size() - 1) + ";\n";
    });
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

    bool left_out_keys = false;

    template <class T, class... Extra>
    void operator()(std::string_view key, const T& member, const Extra&... extra) {
      line(key, member, left_out_keys && !core::Record<T>, extra...);
    }
    template <class T>
    void required(std::string_view key, const T& member) {
      line(key, member, false);
    }

    template <class T, class... Extra>
    void line(std::string_view key, const T&, bool may_be_left_out, const Extra&...) {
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
      body += "  " + std::string(key) + (omitted || may_be_left_out ? "?: " : ": ") + type + ";\n";
    }
  };

  template <class R>
  std::string record_type() {
    return named_block<R>([&](std::string_view name) {
      std::string body;
      const R record{};
      FieldLines lines{*this, name, body};
      for (auto left_out : kLeftOutKeys) lines.left_out_keys |= left_out == name;
      for_each_field(record, lines);
      return "export interface " + std::string(name) + " {\n" + body + "}\n";
    });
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
      out +=
          indent + "  " + (plain_key(key) ? key : core::OJson(key).dump()) + ": " + literal(v, indent + "  ") + ",\n";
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
  w.type_of<account::LoginEvent>();
  w.type_of<download::DownloadState>();
  w.type_of<instance::Instance>();
  w.type_of<instance::InstanceSortBy>();
  w.type_of<install::InstallEvent>();
  w.type_of<launch::LaunchProgress>();
  w.type_of<update::UpdateInfo>();
  w.type_of<music::MusicFile>();
  w.type_of<platform::PlatformInfo>();
  w.type_of<folder::DataLocation>();
  if (!w.all_narrowings_used()) std::exit(2);

  // The launcher's defaults, shown until the stored configuration has loaded:
  // the very record a new configuration file is written from.
  core::OJson defaults = config::serialize_config_json(config::default_config());
  w.add(
      "// The launcher's defaults, shown until the stored configuration has loaded.\n"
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

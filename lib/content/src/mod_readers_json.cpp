// fabric.mod.json, quilt.mod.json and litemod.json.

#include <map>

#include "mod_readers.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/record.hpp"

namespace tovel::content::detail {

namespace {

using core::OJson;

// An icon path, or an object from size to path; nothing else.
struct ModIcon {
  // After a successful read this is a string, or an object whose values are all strings; an empty
  // object passes too. choose_icon_path is given nothing else.
  OJson value;
};
// Reads the value in generic form first, because its shape is known only afterwards, and then
// refuses what does not fit. `out` is left untouched on failure.
core::JsonResult<void> read_value(core::JsonReader& r, ModIcon& out) {
  auto v = r.read_generic_ordered();
  TOVEL_TRY(v);
  bool ok = v->is_string();
  if (v->is_object()) {
    ok = true;
    for (const auto& [key, path] : v->items()) ok = ok && path.is_string();
  }
  if (!ok) return std::unexpected(r.error("data did not match any variant of untagged enum ModIcon"));
  out.value = std::move(*v);
  return {};
}

struct FabricJar {
  std::string file;
};
template <core::RecordOf<FabricJar> C, class V>
void for_each_field(C& c, V&& v) {
  v("file", c.file);
}

// The plain members are required, as the record is registered with MissingKeys::Refused, and the
// optional ones may be absent. Many are not used by read_fabric_mod but are declared so that their
// types are checked along with the rest.
struct FabricModMetadata {
  std::uint8_t schema_version = 0;
  std::string id;
  std::string version;
  std::optional<std::vector<std::string>> provides;
  std::optional<std::string> environment;
  // Held as generic JSON because these may take several shapes; license_list, for one, tells a
  // string from an array.
  std::optional<OJson> entrypoints, language_adapters, mixins, contact, license, custom;
  std::optional<std::vector<FabricJar>> jars;
  std::optional<std::map<std::string, OJson>> depends, recommends, suggests, breaks, conflicts;
  std::optional<std::string> name, description;
  std::optional<std::vector<OJson>> authors, contributors;
  std::optional<ModIcon> icon;
};
// Ties each JSON key to its member. The keys are spelled as in the file, so schemaVersion fills
// schema_version.
template <core::RecordOf<FabricModMetadata> C, class V>
void for_each_field(C& c, V&& v) {
  v("schemaVersion", c.schema_version);
  v("id", c.id);
  v("version", c.version);
  v("provides", c.provides);
  v("environment", c.environment);
  v("entrypoints", c.entrypoints);
  v("jars", c.jars);
  v("languageAdapters", c.language_adapters);
  v("mixins", c.mixins);
  v("depends", c.depends);
  v("recommends", c.recommends);
  v("suggests", c.suggests);
  v("breaks", c.breaks);
  v("conflicts", c.conflicts);
  v("name", c.name);
  v("description", c.description);
  v("contact", c.contact);
  v("authors", c.authors);
  v("contributors", c.contributors);
  v("license", c.license);
  v("custom", c.custom);
  v("icon", c.icon);
}

struct QuiltMetadata {
  std::optional<std::string> name, description;
  // A map from name to role, sorted by name, so the authors taken from it do not follow the file's
  // order.
  std::optional<std::map<std::string, std::string>> contributors, contact;
  std::optional<OJson> license;
  std::optional<ModIcon> icon, fabric_icon;
};
template <core::RecordOf<QuiltMetadata> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("description", c.description);
  v("contributors", c.contributors);
  v("contact", c.contact);
  v("license", c.license);
  v("icon", c.icon);
  v("fabric_icon", c.fabric_icon);
}

struct QuiltLoaderData {
  std::string group, id, version;
  // The elements stay generic because a dependency may be a bare id or an object; read_quilt_mod
  // sorts them out.
  std::optional<std::vector<OJson>> provides, depends, breaks;
  std::optional<QuiltMetadata> metadata;
  std::optional<OJson> entrypoints, language_adapters, minecraft;
  std::optional<std::vector<std::string>> jars;
  std::optional<std::string> load_type;
};
template <core::RecordOf<QuiltLoaderData> C, class V>
void for_each_field(C& c, V&& v) {
  v("group", c.group);
  v("id", c.id);
  v("version", c.version);
  v("provides", c.provides);
  v("metadata", c.metadata);
  v("entrypoints", c.entrypoints);
  v("jars", c.jars);
  v("language_adapters", c.language_adapters);
  v("depends", c.depends);
  v("breaks", c.breaks);
  v("load_type", c.load_type);
  v("minecraft", c.minecraft);
}

struct QuiltModMetadata {
  std::uint8_t schema_version = 0;
  QuiltLoaderData quilt_loader;
  std::optional<OJson> mixin;
};
template <core::RecordOf<QuiltModMetadata> C, class V>
void for_each_field(C& c, V&& v) {
  v("schema_version", c.schema_version);
  v("quilt_loader", c.quilt_loader);
  v("mixin", c.mixin);
}

// Only the name is required. The revision is generic JSON, so an odd type there does not refuse
// the file; read_litemod decides whether it is usable.
struct LiteLoaderModMetadata {
  std::string name;
  std::optional<std::string> mcversion, author, version, description, url, tweak_class, inject_at;
  std::optional<OJson> revision;
  std::optional<std::vector<std::string>> depends_on, required_apis, class_transformer_classes;
};
template <core::RecordOf<LiteLoaderModMetadata> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("mcversion", c.mcversion);
  v("revision", c.revision);
  v("author", c.author);
  v("version", c.version);
  v("description", c.description);
  v("url", c.url);
  v("tweakClass", c.tweak_class);
  v("dependsOn", c.depends_on);
  v("injectAt", c.inject_at);
  v("requiredApis", c.required_apis);
  v("classTransformerClasses", c.class_transformer_classes);
}

// The records' names and readers, nested records first.
TOVEL_LOCAL_RECORD_NAMED(FabricJar, "JarsEntry", core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(FabricModMetadata, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(QuiltMetadata, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(QuiltLoaderData, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(QuiltModMetadata, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(LiteLoaderModMetadata, core::MissingKeys::Refused)
TOVEL_RECORD_JSON_READER(FabricJar)
TOVEL_RECORD_JSON_READER(FabricModMetadata)
TOVEL_RECORD_JSON_READER(QuiltMetadata)
TOVEL_RECORD_JSON_READER(QuiltLoaderData)
TOVEL_RECORD_JSON_READER(QuiltModMetadata)
TOVEL_RECORD_JSON_READER(LiteLoaderModMetadata)

// The file's record, NotAModFile when it is absent or not UTF-8, or "<file>: <reader's text>".
template <class T>
std::expected<T, ContentError> read_json_metadata(const ZipArchive& archive, std::string_view file) {
  auto bytes = archive.read(file, kMaxMetadataEntryBytes);
  // NotAModFile lets read_archive try the next reader, whereas the parse failure below is a final
  // answer. A file that is there but broken is therefore reported and not passed over.
  if (!bytes) return std::unexpected(not_a_mod());
  // Line breaks have to go before parsing: JSON forbids raw ones inside strings, and between
  // tokens they carry no meaning.
  auto text = clean_metadata_text(*bytes);
  if (!text) return std::unexpected(not_a_mod());
  auto parsed = core::parse_json<T>(*text);
  if (!parsed) return std::unexpected(mod_parse_failed(std::string(file) + ": " + parsed.error().text()));
  return std::move(*parsed);
}

// The ArchiveIcons object lives for one call, but the budget it refers to belongs to the whole mod
// file, so the bytes still add up. ctx.budget must be set whenever there is an icon.
std::optional<std::string> icon_of(const ZipArchive& archive, ReadContext ctx, const std::optional<ModIcon>& icon) {
  if (!icon) return std::nullopt;
  return ArchiveIcons(archive, *ctx.budget).data_url(choose_icon_path(icon->value));
}

// A string is a list of one; an array keeps its strings.
std::optional<std::vector<std::string>> license_list(const OJson& license, bool object_name) {
  if (license.is_string()) return std::vector<std::string>{license.get<std::string>()};
  // Elements that are not strings are dropped, so an array without strings gives an empty list and
  // not an absent one.
  if (license.is_array()) {
    std::vector<std::string> out;
    for (const auto& e : license)
      if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
  }
  // Only the Quilt reader asks for this form: {"name": "MIT"} gives a list holding "MIT". For the
  // other callers an object counts as no license.
  if (object_name && license.is_object()) {
    auto it = license.find("name");
    if (it != license.end() && it->is_string()) return std::vector<std::string>{it->get<std::string>()};
  }
  return std::nullopt;
}

// Keeps the requirements the launcher shows: the game's, the loader's (`is_loader` says whether `id` names
// the loader in this file's own terms) and Java's.
void depend_on(ResolvedDepends& depends, std::string_view id, const OJson& requirement, bool is_loader) {
  // An id outside these cases is ignored. Each case overwrites, so the last requirement given for
  // a target stands.
  if (id == "minecraft")
    depends.minecraft = requirement;
  else if (is_loader)
    depends.mod_loader = requirement;
  else if (id == "java")
    depends.java = requirement;
}

}  // namespace

ReadOutcome read_quilt_mod(const ZipArchive& archive, ReadContext ctx) {
  auto parsed = read_json_metadata<QuiltModMetadata>(archive, "quilt.mod.json");
  TOVEL_TRY(parsed);
  // A reference into `parsed`, which has to stay alive and unmoved until the end of the function.
  const QuiltLoaderData& loader = parsed->quilt_loader;
  ResolvedMod mod;
  mod.loader = ModLoaderKind::Quilt;
  mod.name = loader.id;
  mod.version = loader.version;
  if (const auto& meta = loader.metadata) {
    // Replaces the id set above, so the id shows only when the metadata has no name.
    if (meta->name) mod.name = *meta->name;
    mod.description = meta->description;
    if (meta->contributors)
      for (const auto& [name, role] : *meta->contributors) mod.authors.push_back({name, std::nullopt});
    if (meta->license) mod.license = license_list(*meta->license, true);
    // fabric_icon is used only when icon is absent. An icon that is named but cannot be loaded
    // does not fall back to it.
    mod.icon = icon_of(archive, ctx, meta->icon ? meta->icon : meta->fabric_icon);
  }
  if (loader.depends) {
    for (const auto& element : *loader.depends) {
      std::string id;
      // A bare id, or an object without versions, means any version. An object without a string id
      // keeps an empty id, which depend_on ignores.
      OJson requirement = "*";
      if (element.is_string()) {
        id = element.get<std::string>();
      } else if (element.is_object()) {
        if (auto it = element.find("id"); it != element.end() && it->is_string()) id = it->get<std::string>();
        if (auto it = element.find("versions"); it != element.end()) requirement = *it;
      } else {
        continue;
      }
      depend_on(mod.depends, id, requirement, id == "quilt_loader" || id == "fabricloader");
    }
  }
  // The file's own record comes first and the nested jars' records follow it.
  ModList out{std::move(mod)};
  if (loader.jars) append_nested_jars(archive, *loader.jars, ctx, out);
  return out;
}

ReadOutcome read_fabric_mod(const ZipArchive& archive, ReadContext ctx) {
  auto parsed = read_json_metadata<FabricModMetadata>(archive, "fabric.mod.json");
  TOVEL_TRY(parsed);
  const FabricModMetadata& m = *parsed;
  ResolvedMod mod;
  mod.loader = ModLoaderKind::Fabric;
  mod.name = m.name.value_or(m.id);
  mod.description = m.description;
  mod.version = m.version;
  if (m.authors) {
    for (const auto& a : *m.authors) {
      std::string name;
      if (a.is_string()) {
        name = a.get<std::string>();
      } else if (a.is_object()) {
        if (auto it = a.find("name"); it != a.end() && it->is_string()) name = it->get<std::string>();
      }
      // An author that is neither a string nor an object with a string name is still added, with
      // an empty name.
      mod.authors.push_back({std::move(name), std::nullopt});
    }
  }
  // False means that a license given as an object yields nothing here, unlike in the Quilt reader.
  if (m.license) mod.license = license_list(*m.license, false);
  mod.icon = icon_of(archive, ctx, m.icon);
  if (m.depends) {
    for (const auto& [id, requirement] : *m.depends) {
      // Only fabricloader counts as the loader here, while the Quilt reader accepts its own
      // loader's id as well.
      depend_on(mod.depends, id, requirement, id == "fabricloader");
    }
  }
  ModList out{std::move(mod)};
  if (m.jars) {
    std::vector<std::string> entries;
    for (const auto& jar : *m.jars) entries.push_back(jar.file);
    append_nested_jars(archive, entries, ctx, out);
  }
  return out;
}

// Takes no ReadContext because it makes no icon and opens no nested jar.
ReadOutcome read_litemod(const ZipArchive& archive) {
  auto parsed = read_json_metadata<LiteLoaderModMetadata>(archive, "litemod.json");
  TOVEL_TRY(parsed);
  const LiteLoaderModMetadata& m = *parsed;
  ResolvedMod mod;
  mod.loader = ModLoaderKind::LiteLoader;
  mod.name = m.name;
  if (m.version) {
    mod.version = m.version;
  } else {
    // Without a version one is built from the game version and the revision: "1.8" and 12 give
    // "1.8:12". A revision that is missing, negative or not a whole number counts as 0, so with
    // neither field the result is ":0".
    std::uint64_t revision = 0;
    if (m.revision && m.revision->is_number_unsigned()) revision = m.revision->get<std::uint64_t>();
    mod.version = m.mcversion.value_or("") + ":" + std::to_string(revision);
  }
  mod.description = m.description;
  if (m.author) mod.authors.push_back({*m.author, std::nullopt});
  if (m.mcversion) mod.depends.minecraft = *m.mcversion;
  return ModList{std::move(mod)};
}

}  // namespace tovel::content::detail

// The Forge family: mods.toml and neoforge.mods.toml, the mcmod.info family,
// the manifest's tweaker headers and the jar-in-jar list.

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>

#include <array>

#include "mod_readers.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::content::detail {

namespace {

// Recognises a Forge-family jar and turns its metadata into mod records. read_forge_family first
// gathers the wanted entries in one pass, then tries the sources in order: one TOML file, the
// mcmod.info names, and last the manifest's tweaker headers. A source that is absent or lists no
// mods lets the next one try, while malformed TOML or mcmod.info ends the read with an error. The
// parsers leave the logo's path in a record's icon, and read_forge_family swaps it for image data,
// which needs ctx.budget to be set, before it adds the nested jars' records.
constexpr std::string_view kManifest = "META-INF/MANIFEST.MF";
constexpr std::string_view kForgeToml = "META-INF/mods.toml";
constexpr std::string_view kNeoForgeToml = "META-INF/neoforge.mods.toml";
constexpr std::array<std::string_view, 3> kMcmodNames = {"mcmod.info", "neimod.info", "cccmod.info"};

// The result is a view into the caller's text, which has to outlive it. Repeated marks at the
// front all go, so two in a row shorten the view by six bytes; a mark further in stays.
std::string_view without_boms(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

std::string trim(std::string_view s) {
  const auto ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  // Blank text ends here, so the search from the back is sure to find something. For "  a b " b is
  // 2 and e is 4, which keeps three characters, "a b".
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// ---- TOML ------------------------------------------------------------------

// TOML's own names of its types, as a mod's metadata file calls them; the
// configuration reader names values the JSON reader's way instead.
std::string_view toml_type_name(toml::node_type type) {
  switch (type) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    default:
      return "nothing";
  }
}

// A key that must be a string when present.
std::expected<std::optional<std::string>, std::string> toml_string(const toml::table& t, std::string_view key,
                                                                   std::string_view where) {
  // There are three outcomes: an absent key succeeds with nothing, a string is copied out, and
  // another type is an error. With `where` as "mods.", an integer under version gives "invalid
  // type: integer, expected a string for key `mods.version`" and the position in the source.
  const toml::node* node = t.get(key);
  if (!node) return std::nullopt;
  if (auto s = node->value<std::string>(); s && node->is_string()) return *s;
  return std::unexpected(fmt::format("invalid type: {}, expected a string for key `{}{}` at line {} column {}",
                                     toml_type_name(node->type()), where, key, node->source().begin.line,
                                     node->source().begin.column));
}

// The requirement in one dependency table's `versionRange`, by its `modId`.
void apply_dependencies(const toml::node* list, ResolvedDepends& depends) {
  // Dependencies are read leniently: a missing list, a list that is no array, or an element
  // without a string modId is passed over, where a wrong type in the mod's own keys fails the
  // file.
  const toml::array* array = list ? list->as_array() : nullptr;
  if (!array) return;
  for (const toml::node& element : *array) {
    const toml::table* dep = element.as_table();
    if (!dep) continue;
    const toml::node* id_node = dep->get("modId");
    if (!id_node || !id_node->is_string()) continue;
    const std::string id = *id_node->value<std::string>();
    // The range stays JSON null when versionRange is absent or not a string, and that null is
    // still stored below. A later element for the same target overwrites an earlier one, and forge
    // and neoforge share one target.
    core::OJson range = nullptr;
    if (const toml::node* r = dep->get("versionRange"); r && r->is_string()) range = *r->value<std::string>();
    if (id == "minecraft")
      depends.minecraft = range;
    else if (id == "java")
      depends.java = range;
    else if (id == "forge" || id == "neoforge")
      depends.mod_loader = range;
  }
}

// ---- mcmod.info --------------------------------------------------------------

ContentError json_parse(std::string text) { return {ContentError::Kind::JSONParse, std::move(text), {}}; }

enum class FieldType { String, Strings, Bool };

// One row of the field table. mcmod_entry addresses the rows by number, so a row added or moved in
// the middle means changing those numbers too. The first key is also the name used in type errors.
struct McmodField {
  std::array<std::string_view, 2> keys;  // the second may be empty
  FieldType type;
};

// Every field an entry may carry, with the keys that spell it.
constexpr std::array<McmodField, 19> kMcmodFields = {{
    {{"modid", "modId"}, FieldType::String},
    {{"name", ""}, FieldType::String},
    {{"description", ""}, FieldType::String},
    {{"version", ""}, FieldType::String},
    {{"mcversion", ""}, FieldType::String},
    {{"url", ""}, FieldType::String},
    {{"updateURL", "updateUrl"}, FieldType::String},
    {{"updateJSON", "updateJson"}, FieldType::String},
    {{"author", ""}, FieldType::String},
    {{"authors", ""}, FieldType::Strings},
    {{"authorList", ""}, FieldType::Strings},
    {{"credits", ""}, FieldType::String},
    {{"logoFile", ""}, FieldType::String},
    {{"screenshots", ""}, FieldType::Strings},
    {{"parent", "parrent"}, FieldType::String},
    {{"useDependencyInformation", ""}, FieldType::Bool},
    {{"requiredMods", ""}, FieldType::Strings},
    {{"dependencies", ""}, FieldType::Strings},
    {{"dependants", ""}, FieldType::Strings},
}};

// Checks each known field before mapping any, so a wrong type in a field that no record carries
// still refuses the entry. Keys outside the table are not looked at.
std::expected<ResolvedMod, ContentError> mcmod_entry(const core::OJson& entry) {
  if (!entry.is_object())
    return std::unexpected(
        json_parse(fmt::format("invalid type: {}, expected struct ForgeModMcmodInfo", entry.type_name())));
  // Fields by index, null when absent.
  std::array<const core::OJson*, kMcmodFields.size()> values{};
  for (std::size_t i = 0; i < kMcmodFields.size(); ++i) {
    for (std::string_view key : kMcmodFields[i].keys) {
      if (key.empty()) continue;
      auto it = entry.find(std::string(key));
      if (it == entry.end()) continue;
      // Both spellings in one entry are refused, even when one of them holds null, because the
      // pointer is already set by the first.
      if (values[i]) return std::unexpected(json_parse(fmt::format("duplicate field `{}`", key)));
      values[i] = &*it;
    }
    const core::OJson* v = values[i];
    // An explicit null counts as absent, so the mapping below needs only one test, for a null
    // pointer.
    if (!v || v->is_null()) {
      values[i] = nullptr;
      continue;
    }
    bool ok = false;
    switch (kMcmodFields[i].type) {
      case FieldType::String:
        ok = v->is_string();
        break;
      case FieldType::Bool:
        ok = v->is_boolean();
        break;
      case FieldType::Strings:
        // An empty array passes; a single element that is not a string fails the whole field.
        ok = v->is_array();
        if (ok)
          for (const auto& e : *v) ok = ok && e.is_string();
        break;
    }
    if (!ok) {
      const char* expected = kMcmodFields[i].type == FieldType::String ? "a string"
                             : kMcmodFields[i].type == FieldType::Bool ? "a boolean"
                                                                       : "a sequence of strings";
      return std::unexpected(json_parse(
          fmt::format("invalid type: {}, expected {} for `{}`", v->type_name(), expected, kMcmodFields[i].keys[0])));
    }
  }
  // Takes a row number of the field table. It may be used only for String rows, whose type the
  // loop above has already checked.
  auto text = [&](std::size_t i) -> std::optional<std::string> {
    if (!values[i]) return std::nullopt;
    return values[i]->get<std::string>();
  };
  ResolvedMod mod;
  mod.loader = ModLoaderKind::Forge;
  // The name falls back to the mod id and then to empty text. Only absence or null triggers the
  // fallback: a name of "" is kept as it is.
  mod.name = text(1).value_or(text(0).value_or(""));
  mod.description = text(2);
  mod.version = text(3);
  if (auto mc = text(4)) mod.depends.minecraft = *mc;
  // Row 10 is authorList and row 9 is authors, so authorList's people come first and the single
  // author follows them. Someone named in more than one field is listed again.
  for (std::size_t i : {10u, 9u}) {
    if (values[i])
      for (const auto& a : *values[i]) mod.authors.push_back({a.get<std::string>(), std::nullopt});
  }
  if (auto author = text(8)) mod.authors.push_back({*author, std::nullopt});
  // This is still a path inside the jar; read_forge_family turns it into image data.
  mod.icon = text(12);
  return mod;
}

}  // namespace

std::expected<ModList, std::string> read_mods_toml(std::string_view bytes, bool neoforge,
                                                   const std::optional<std::string>& implementation_version) {
  // The text is copied into a string in this same statement because the view points into
  // utf8_lossy's temporary result.
  const std::string text(without_boms(core::utf8_lossy(bytes)));
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(
        fmt::format("{} at line {} column {}", e.description(), e.source().begin.line, e.source().begin.column));
  }
  // Every listed key has its type checked before anything is mapped, as a typed read would.
  struct DocStrings {
    std::optional<std::string> license, logo, authors;
  } top;
  // These values are checked and then dropped; only a wrong type among them has an effect, and it
  // fails the file.
  for (std::string_view key : {"modLoader", "loaderVersion", "credits", "displayURL", "issueTrackerURL"}) {
    if (auto v = toml_string(doc, key, ""); !v) return std::unexpected(v.error());
  }
  auto license = toml_string(doc, "license", "");
  TOVEL_TRY(license);
  auto logo = toml_string(doc, "logoFile", "");
  TOVEL_TRY(logo);
  auto authors = toml_string(doc, "authors", "");
  TOVEL_TRY(authors);
  top = {*license, *logo, *authors};

  const toml::node* deps_node = doc.get("dependencies");
  const toml::table* dependencies = nullptr;
  // A missing dependencies key is fine, but a value that is no table fails the file. This runs
  // before the search for mods, so it holds even for a file that lists none.
  if (deps_node) {
    dependencies = deps_node->as_table();
    if (!dependencies) return std::unexpected(std::string("invalid type for key `dependencies`, expected a table"));
  }
  ModList out;
  const toml::node* mods_node = doc.get("mods");
  // No mods key is a success with an empty list, which lets read_forge_family go on to the
  // mcmod.info names.
  if (!mods_node) return out;
  const toml::array* mods = mods_node->as_array();
  if (!mods) return std::unexpected(std::string("invalid type for key `mods`, expected an array of tables"));
  for (const toml::node& element : *mods) {
    const toml::table* entry = element.as_table();
    if (!entry) return std::unexpected(std::string("invalid type in `mods`, expected a table"));
    // The values lie in the order of `keys`, and the structured binding below names them by
    // position, so the two lists have to change together.
    std::array<std::optional<std::string>, 9> v;
    constexpr std::array<std::string_view, 9> keys = {"modId",   "version", "displayName", "description", "logoFile",
                                                      "credits", "authors", "license",     "displayURL"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto s = toml_string(*entry, keys[i], "mods.");
      TOVEL_TRY(s);
      v[i] = std::move(*s);
    }
    const auto& [mod_id, version, display_name, description, logo_file, credits, entry_authors, entry_license, url] = v;
    ResolvedMod mod;
    mod.loader = neoforge ? ModLoaderKind::NeoForge : ModLoaderKind::Forge;
    mod.name = display_name.value_or(mod_id.value_or(""));
    mod.version = version;
    // The placeholder stands for the jar's own version, taken from the manifest's
    // Implementation-Version: with "1.4.2" there, the record gets 1.4.2. Without that header the
    // placeholder text stays.
    if (version && *version == "${file.jarVersion}" && implementation_version) mod.version = implementation_version;
    mod.description = description;
    // Authors, license and logo follow one rule: the mod's own value wins, and the file's
    // top-level value fills in when the mod has none.
    if (auto a = entry_authors ? entry_authors : top.authors) mod.authors.push_back({*a, std::nullopt});
    if (auto l = entry_license ? entry_license : top.license) mod.license = std::vector<std::string>{*l};
    mod.icon = logo_file ? logo_file : top.logo;
    // The dependencies table is keyed by mod id, so an entry without a modId gets no requirements.
    if (dependencies && mod_id) apply_dependencies(dependencies->get(*mod_id), mod.depends);
    out.push_back(std::move(mod));
  }
  return out;
}

std::expected<ModList, ContentError> read_mcmod_info(std::string_view bytes, bool clean_up) {
  std::string text(without_boms(core::utf8_lossy(bytes)));
  if (clean_up) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A pair of line feeds becomes the two characters of JSON's \n escape and a lone one is
      // dropped, since a JSON string may not hold a raw line feed. Three in a row give one escape,
      // the third being dropped.
      if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
        cleaned += "\\n";
        ++i;
      } else if (text[i] != '\n') {
        cleaned.push_back(text[i]);
      }
    }
    text = std::move(cleaned);
  }
  auto doc = core::parse_json<core::OJson>(text);
  if (!doc) return std::unexpected(json_parse(doc.error().text()));
  const core::OJson* entries = nullptr;
  // Declared outside the branches because `entries` may point to it for the whole loop below.
  core::OJson single;
  if (doc->is_array()) {
    entries = &*doc;
  } else if (doc->is_object() && doc->contains("modList") && (*doc)["modList"].is_array()) {
    entries = &(*doc)["modList"];
  } else if (doc->is_object() && doc->contains("modid")) {
    // A lone mod object is wrapped into an array of one, so the loop handles all three accepted
    // shapes alike.
    single = core::OJson::array({*doc});
    entries = &single;
  } else {
    return std::unexpected(mod_parse_failed("malformed mcmod.info"));
  }
  ModList out;
  // One bad entry fails the whole file; the records already made are discarded.
  for (const auto& entry : *entries) {
    auto mod = mcmod_entry(entry);
    TOVEL_TRY(mod);
    out.push_back(std::move(*mod));
  }
  return out;
}

Manifest parse_manifest(std::string_view text) {
  Manifest out;
  // The header being built. It is stored only when the next header, another line without a leading
  // space, or the end of the text shows that no continuation can follow.
  std::optional<std::pair<std::string, std::string>> pending;
  auto store = [&] {
    if (pending) out[pending->first] = trim(pending->second);
    pending.reset();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A leading space marks a continuation, and only that one space is dropped: "Name: ab"
    // followed by " cd" gives "abcd". With no header pending the line is ignored. Trimming waits
    // until the value is whole, so spaces at the joins survive.
    if (line.starts_with(' ')) {
      if (pending) pending->second.append(line.substr(1));
      continue;
    }
    // Has to come before the checks below, so that a blank or malformed line also closes the
    // previous header. Storing a name again replaces its earlier value.
    store();
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = trim(line.substr(0, colon));
    if (name.empty()) continue;
    pending.emplace(std::move(name), std::string(line.substr(colon + 1)));
  }
  store();
  return out;
}

ReadOutcome read_tweaker(const ZipArchive& archive, const Manifest& manifest) {
  if (manifest.empty()) return std::unexpected(not_a_mod());
  auto header = [&](std::string_view name) -> std::optional<std::string> {
    auto it = manifest.find(name);
    if (it == manifest.end()) return std::nullopt;
    return it->second;
  };
  std::optional<std::string> id = header("TweakName");
  std::optional<std::string> name = id;
  std::optional<std::string> version = header("TweakVersion");
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> authors;
  if (auto a = header("TweakAuthor")) {
    authors.emplace();
    std::size_t start = 0;
    // The last piece has no comma after it, so the loop pushes first and tests afterwards. "A, B"
    // gives "A" and "B"; an empty piece is kept as an empty name.
    while (true) {
      const auto comma = a->find(',', start);
      authors->push_back(
          trim(std::string_view(*a).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Without a TweakName the id is derived from the plugin class: "com.example.FooPlugin.class"
  // loses its suffix, then its package, then "Plugin", leaving "Foo". A class called just "Plugin"
  // leaves nothing, and the id stays unset.
  if (!id) {
    if (auto plugin = header("FMLCorePlugin")) {
      std::string_view s = *plugin;
      while (s.ends_with(".class")) s.remove_suffix(6);
      if (auto dot = s.rfind('.'); dot != std::string_view::npos) s = s.substr(dot + 1);
      while (s.ends_with("Plugin")) s.remove_suffix(6);
      if (!s.empty()) id = name = std::string(s);
    }
  }
  if (auto meta_file = header("TweakMetaFile")) {
    auto bytes = archive.read("META-INF/" + *meta_file, kMaxMetadataEntryBytes);
    // The named file only refines what the headers gave. When it is unreadable, not UTF-8 or not a
    // JSON object, the header values stand and no error is raised.
    if (bytes && core::is_valid_utf8(*bytes)) {
      auto meta = core::parse_json<core::OJson>(without_boms(*bytes));
      if (meta && meta->is_object()) {
        // Overwrites the target only with a non-empty string, so a blank field in the file cannot
        // erase a header's value.
        auto take = [&](const char* key, std::optional<std::string>& target) {
          auto it = meta->find(key);
          if (it != meta->end() && it->is_string() && !it->get<std::string>().empty()) target = it->get<std::string>();
        };
        std::optional<std::string> url;
        take("id", id);
        take("name", name);
        take("version", version);
        take("description", description);
        take("url", url);
        if (auto it = meta->find("authors"); it != meta->end() && it->is_array()) {
          std::vector<std::string> list;
          for (const auto& e : *it)
            if (e.is_string()) list.push_back(e.get<std::string>());
          if (!list.empty()) authors = std::move(list);
        }
      }
    }
  }
  // Tested after the metadata file because that file may supply an id the headers lack.
  if (!id) return std::unexpected(not_a_mod());
  ResolvedMod mod;
  mod.loader = ModLoaderKind::Forge;
  mod.name = name.value_or(*id);
  mod.version = version;
  mod.description = description;
  if (authors)
    for (auto& a : *authors) mod.authors.push_back({std::move(a), std::nullopt});
  return ModList{std::move(mod)};
}

ModList read_jar_in_jar(const ZipArchive& archive, ReadContext ctx) {
  ModList out;
  auto bytes = archive.read("META-INF/jarjar/metadata.json", kMaxMetadataEntryBytes);
  if (!bytes || !core::is_valid_utf8(*bytes)) return out;
  auto doc = core::parse_json<core::OJson>(without_boms(*bytes));
  if (!doc || !doc->is_object()) return out;
  auto jars = doc->find("jars");
  if (jars == doc->end() || !jars->is_array()) return out;
  std::vector<std::string> entries;
  for (const auto& jar : *jars) {
    // One malformed element drops the whole list. Nothing is appended until every path is
    // collected, so the result is still empty here.
    if (!jar.is_object()) return out;
    auto path = jar.find("path");
    if (path == jar.end() || !path->is_string()) return out;
    entries.push_back(path->get<std::string>());
  }
  append_nested_jars(archive, entries, ctx, out);
  return out;
}

ReadOutcome read_forge_family(const ZipArchive& archive, ReadContext ctx) {
  // One walk over the entries: which of the family's files the jar holds.
  std::map<std::string, std::string, std::less<>> kept;
  for (const std::string& entry : archive.names()) {
    const bool wanted = entry == kManifest || entry == kForgeToml || entry == kNeoForgeToml ||
                        std::find(kMcmodNames.begin(), kMcmodNames.end(), entry) != kMcmodNames.end();
    // When the archive lists a name twice, the first copy that can be read is kept.
    if (!wanted || kept.contains(entry)) continue;
    if (auto bytes = archive.read(entry, kMaxMetadataEntryBytes)) kept.emplace(entry, std::move(*bytes));
  }
  Manifest manifest;
  if (auto it = kept.find(kManifest); it != kept.end()) manifest = parse_manifest(core::utf8_lossy(it->second));
  std::optional<std::string> implementation_version;
  if (auto it = manifest.find("Implementation-Version"); it != manifest.end()) implementation_version = it->second;

  auto finish = [&](ModList mods) -> ModList {
    // A file over the bound on records is unreadable (read_archive says so): no icon is made for it.
    if (too_many_mods(ctx, mods.size())) return mods;
    ArchiveIcons icons(archive, *ctx.budget);
    for (auto& mod : mods)
      if (mod.icon) mod.icon = icons.data_url(*mod.icon);
    // Nested records go after the jar's own, and their icons are left alone, since the loop above
    // has already run.
    auto nested = read_jar_in_jar(archive, ctx);
    for (auto& m : nested) mods.push_back(std::move(m));
    return mods;
  };

  // NeoForge's file comes first, so a jar that carries both TOML files is reported as NeoForge.
  for (std::string_view toml_name : {kNeoForgeToml, kForgeToml}) {
    auto it = kept.find(toml_name);
    if (it == kept.end()) continue;
    auto mods = read_mods_toml(it->second, toml_name == kNeoForgeToml, implementation_version);
    if (!mods) {
      const ContentError inner = mod_parse_failed("mods.toml: " + mods.error());
      return std::unexpected(mod_parse_failed(std::string(toml_name) + ": " + inner.display()));
    }
    if (!mods->empty()) return finish(std::move(*mods));
    break;  // only the first TOML file present is read
  }
  // The first of these files with at least one record decides. The clean-up of line feeds is asked
  // for only under the names other than mcmod.info.
  for (std::string_view info_name : kMcmodNames) {
    auto it = kept.find(info_name);
    if (it == kept.end()) continue;
    auto mods = read_mcmod_info(it->second, info_name != "mcmod.info");
    TOVEL_TRY(mods);
    if (!mods->empty()) return finish(std::move(*mods));
  }
  // The last resort: these records carry no icon, and the jar-in-jar list is not read for them.
  return read_tweaker(archive, manifest);
}

}  // namespace tovel::content::detail

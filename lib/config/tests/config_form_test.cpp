/*
 * Checks the two text forms of the settings, TOML and JSON, without touching a config file. Texts
 * are read into a Config and compared with one built in code, and written again to compare the
 * text. The tests pin the defaults, show which keys and values may be missing, unknown, null or
 * given under older names, and list what makes a read fail as a whole. The last one covers
 * unsigned integers that don't fit a signed 64-bit number.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "tovel/config/config_toml.hpp"
#include "tovel/core/json.hpp"

namespace tovel::config {
namespace {

using test::fixture;

// After a failed read it reports the text and answers a default Config, so the calling test goes
// on. Texts that are meant to fail must call deserialize_config_toml directly.
Config from_toml(std::string_view text) {
  auto c = deserialize_config_toml(text);
  EXPECT_TRUE(c) << text << "\n" << (c ? "" : c.error().text());
  return c ? *c : Config{};
}

std::string to_toml(const Config& c) {
  auto t = serialize_config_toml(c);
  EXPECT_TRUE(t) << (t ? "" : t.error().message);
  return t ? *t : "";
}

TEST(ConfigForms, DefaultsArePinned) {
  // A changed default, key name or key order shows up here as a difference from the fixture, which
  // then has to change with it.
  EXPECT_EQ(to_toml(default_config()), fixture("default_config.toml"));
  // The pretty text has no newline at its end but the fixture file does, so one is added.
  EXPECT_EQ(core::dump_pretty(serialize_config_json(default_config())) + "\n", fixture("default_config.json"));
  // Both texts read back as the defaults.
  EXPECT_EQ(from_toml(fixture("default_config.toml")), default_config());
  EXPECT_EQ(deserialize_config_json(fixture("default_config.json")), default_config());
}

TEST(ConfigForms, TomlTakesDefaultsForWhatIsMissingAndDropsUnknownKeys) {
  EXPECT_EQ(from_toml(""), default_config());

  Config music_on;
  music_on.music.enabled = true;
  Config c = from_toml("[music]\nenabled = true\n");
  EXPECT_EQ(c, music_on);
  // Written back, the file holds every key.
  EXPECT_EQ(to_toml(c), to_toml(music_on));
  // Key names are part of the stored format. Under another spelling, an existing file's value
  // would be dropped as unknown and the default taken in its place.
  EXPECT_NE(to_toml(c).find("main_volumn_background = 25"), std::string::npos);

  // Unknown keys stand at the top level, in launch and in launch.server, so dropping them is
  // checked at three depths.
  std::string with_unknown =
      "theme = \"dark\"\nauto_update = false\n[launch]\nnew_flag = 1\n[launch.server]\nip = "
      "\"mc.example.net\"\nmotd = \"x\"\n";
  Config unknown = from_toml(with_unknown);
  EXPECT_FALSE(unknown.auto_update);
  ASSERT_TRUE(unknown.launch.server);
  EXPECT_EQ(unknown.launch.server->ip, "mc.example.net");
  EXPECT_FALSE(unknown.launch.server->port);
  std::string written = to_toml(unknown);
  // The search covers the whole text, so a new setting whose name or value contains one of these
  // words, port above all, would fail this test. The port is gone because an unset optional value
  // is left out.
  for (const char* gone : {"theme", "new_flag", "motd", "port"})
    EXPECT_EQ(written.find(gone), std::string::npos) << gone;
  EXPECT_NE(written.find("[launch.server]\nip = \"mc.example.net\"\n"), std::string::npos) << written;
}

TEST(ConfigForms, UpdateChannelsAcceptTheOlderNames) {
  struct Case {
    const char* stored;
    UpdateChannel channel;
    const char* written;
  };
  // Both names of a channel read as the same value, and only the newer one is written. Weekly, for
  // example, becomes Nightly and is saved as nightly, so a file loses the older name at its next
  // save.
  const Case cases[] = {{"Weekly", UpdateChannel::Nightly, "nightly"}, {"nightly", UpdateChannel::Nightly, "nightly"},
                        {"Release", UpdateChannel::Stable, "stable"},  {"stable", UpdateChannel::Stable, "stable"},
                        {"Snapshot", UpdateChannel::Beta, "beta"},     {"beta", UpdateChannel::Beta, "beta"}};
  for (const auto& c : cases) {
    Config config = from_toml(std::string("update_channel = \"") + c.stored + "\"\n");
    EXPECT_EQ(config.update_channel, c.channel) << c.stored;
    EXPECT_NE(to_toml(config).find(std::string("update_channel = \"") + c.written + "\"\n"), std::string::npos);
    auto json = deserialize_config_json(std::string(R"({"update_channel": ")") + c.stored + "\"}");
    ASSERT_TRUE(json) << c.stored;
    EXPECT_EQ(serialize_config_json(*json)["update_channel"], c.written);
  }
}

TEST(ConfigForms, BadValuesFailTheWholeRead) {
  // Names are matched by case, so neither Stable nor g1 is known. The numbers lie just or far
  // outside their field: 65536 is one above the largest port, 300 is above the 255 a volume may
  // hold. A server with only a port fails for want of its ip, and a key given twice is refused,
  // not settled by the last one.
  const char* cases[] = {
      "update_channel = \"Stable\"\n",
      "auto_update = \"yes\"\n",
      "[music]\nmain_volumn = 300\n",
      "[music]\nmain_volumn_background = -1\n",
      "[launch]\nmax_memory = -1\n",
      "[launch]\nwidth = 1.5\n",
      "[launch]\ngc = \"g1\"\n",
      "[launch.server]\nport = 25565\n",
      "[launch.server]\nip = \"h\"\nport = 65536\n",
      "language = 5\n",
      "disabled_java_runtime = [1]\n",
      "appearance = 3\n",
      "auto_update = true\nauto_update = false\n",
      "[music\n",
      "current_account = \"Offline\"\n",
  };
  // One bad value gives no config at all, rather than one with that setting at its default.
  for (const char* text : cases) EXPECT_FALSE(deserialize_config_toml(text)) << text;
}

TEST(ConfigForms, JsonNullOnlyForOptionalValues) {
  auto language = deserialize_config_json(R"({"language": null})");
  ASSERT_TRUE(language) << language.error().text();
  // A null language counts as not set and leaves the default config unchanged.
  EXPECT_EQ(*language, default_config());

  // null is refused for a plain bool, and the other texts show that JSON keeps the same limits as
  // TOML for ranges, required keys and names.
  for (const char* text :
       {R"({"auto_update": null})", R"({"music": {"main_volumn": 300}})", R"({"launch": {"server": {"port": 25565}}})",
        R"({"launch": {"gc": "Shenandoah"}})", R"({"launch": {"max_memory": -1}})"}) {
    EXPECT_FALSE(deserialize_config_json(text)) << text;
  }
  auto type_error = deserialize_config_json(R"({"auto_update": null})");
  EXPECT_NE(type_error.error().message.find("invalid type"), std::string::npos) << type_error.error().text();
  auto missing_ip = deserialize_config_json(R"({"launch": {"server": {"port": 1}}})");
  EXPECT_NE(missing_ip.error().message.find("missing field `ip`"), std::string::npos);

  auto nulls = deserialize_config_json(
      R"({"current_account": null, "appearance": {"background_image": null}, "launch": {"server": {"ip": "h", "port": null}}})");
  ASSERT_TRUE(nulls) << nulls.error().text();
  // A null port inside a server is the same as no port, while the ip beside it is kept.
  EXPECT_EQ(nulls->launch.server, (Server{"h", std::nullopt}));
}

TEST(ConfigForms, JsonRecordsAlsoComeAsArrays) {
  // Trailing values left out take their defaults; nested records likewise.
  auto c = deserialize_config_json(R"([false, null, [false, "Latte"], [], "zh_cn", "Release"])");
  ASSERT_TRUE(c) << c.error().text();
  // By position, the array gives auto_update, current_account, appearance, disabled_java_runtime,
  // language and update_channel. Release reads as the stable channel, which is the default, so
  // expected doesn't set it. A new field placed among these would shift the positions.
  Config expected;
  expected.auto_update = false;
  expected.appearance.palette_follow_system = false;
  expected.appearance.palette = "Latte";
  expected.language = "zh_cn";
  EXPECT_EQ(*c, expected);

  auto server = deserialize_config_json(R"({"launch": {"server": ["play.example", 25565]}})");
  ASSERT_TRUE(server) << server.error().text();
  EXPECT_EQ(server->launch.server, (Server{"play.example", 25565}));

  EXPECT_FALSE(deserialize_config_json(R"({"music": [true, true, true, true, 1, 2, 3]})"));
  // An array may be cut short only where the missing values have defaults; a server's ip has none.
  EXPECT_FALSE(deserialize_config_json(R"({"launch": {"server": []}})"));
}

TEST(ConfigForms, ValuesSurviveBothForms) {
  Config c;
  c.language = "ja_jp";
  c.appearance.background_image = "background_image";
  // Mixes a two-byte UTF-8 letter, quotes, a backslash, a tab, a newline and the control
  // characters 0x01 and 0x7f, so that both forms must escape and restore them.
  c.appearance.palette = "Fr\xc3\xa4ppe \"quoted\" \\ back\tslash\n\x01\x7f";
  c.disabled_java_runtime = {"C:\\Program Files\\Java\\jdk-17\\bin\\java.exe", "/usr/lib/jvm/java-8/bin/java"};
  // Port 0 is a set value and must not be taken for a missing one; the same goes for the zero
  // memory and volume below.
  c.launch.server = Server{"mc.example.net", 0};
  c.launch.gc = GcType::Z;
  c.launch.max_memory = 0;
  c.launch.extra_jvm_args = "-XX:+UseZGC -Dfoo=\"bar baz\"";
  // The length is needed because the text holds a NUL, where a plain literal would end: 3 letters,
  // the NUL, 6 letters, a space and a 4-byte character make 15.
  c.launch.extra_mc_args = std::string("nul\0inside \xf0\x9f\x98\x80", 15);
  c.download.mirror.libraries = {"https://mirror.example/libraries/"};
  c.download.max_download_speed = 9223372036854775807ull;
  c.music.main_volumn = 255;
  c.music.main_volumn_background = 0;

  std::string text = to_toml(c);
  EXPECT_EQ(from_toml(text), c);
  // Writing what was read must give the same text, so repeated loads and saves don't keep changing
  // the file.
  EXPECT_EQ(to_toml(from_toml(text)), text);
  auto json = deserialize_config_json(core::dump_compact(serialize_config_json(c)));
  ASSERT_TRUE(json) << json.error().text();
  EXPECT_EQ(*json, c);
}

// TOML's integers are signed 64-bit, the settings' unsigned: values above the
// signed range are written as they are and read back, in any notation.
TEST(ConfigForms, UnsignedIntegersAboveTheSignedRangeRoundTrip) {
  Config c;
  // The four values surround the signed limit: 2^63, the largest unsigned value, 2^63 + 1, and
  // 2^63 - 1 as the last one that still fits.
  c.launch.max_memory = 9223372036854775808ull;
  c.launch.width = UINT64_MAX;
  c.download.max_connections = (1ull << 63) + 1;
  c.download.max_download_speed = 9223372036854775807ull;
  std::string text = to_toml(c);
  EXPECT_NE(text.find("max_memory = 9223372036854775808\n"), std::string::npos) << text;
  EXPECT_NE(text.find("width = 18446744073709551615\n"), std::string::npos) << text;
  EXPECT_EQ(from_toml(text), c);
  EXPECT_EQ(to_toml(from_toml(text)), text);

  struct Case {
    std::string value;
    std::optional<std::uint64_t> read;  // none: the whole read fails
  };
  // In octal, a 1 and 21 sevens make 1 + 63 set bits, which is UINT64_MAX; in binary, a 1 and 63
  // zeros make 2^63. Refused are 2^64 and more, in decimal or hexadecimal, negative numbers, and a
  // decimal with a leading zero, which TOML forbids even though the number would fit.
  const Case cases[] = {
      {"18446744073709551615", UINT64_MAX},       {"+18_446_744_073_709_551_615", UINT64_MAX},
      {"0xFFFF_FFFF_ffff_ffff", UINT64_MAX},      {"0o1777777777777777777777", UINT64_MAX},
      {"0b1" + std::string(63, '0'), 1ull << 63}, {"9223372036854775808", 9223372036854775808ull},
      {"18446744073709551616", std::nullopt},     {"99999999999999999999999", std::nullopt},
      {"-9223372036854775809", std::nullopt},     {"-1", std::nullopt},
      {"0x1_0000_0000_0000_0000", std::nullopt},  {"018446744073709551615", std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    // Behind characters of several bytes on its line, inside an inline table,
    // so the place the parser names is counted as the parser counts.
    std::string doc =
        "language = \"\u00e9\u00e9\"\nlaunch = { extra_jvm_args = \"\u00e9\u00e9\", max_memory = " + k.value +
        ", gc = \"G1\" }\n";
    auto read = deserialize_config_toml(doc);
    ASSERT_EQ(read.has_value(), k.read.has_value()) << (read ? "" : read.error().text());
    // The settings before and after the number are checked too, so reading a large value must not
    // disturb the text around it.
    if (k.read) {
      EXPECT_EQ(read->launch.max_memory, *k.read);
      EXPECT_EQ(read->launch.extra_jvm_args, "\u00e9\u00e9");
      EXPECT_EQ(read->launch.gc, GcType::G1);
    }
  }
  // Narrower fields keep their own limits above the signed range too.
  auto wide_port = deserialize_config_toml("[launch]\nserver = { ip = \"a\", port = 18446744073709551615 }\n");
  ASSERT_FALSE(wide_port);
  // The message has to quote the number in full, as the user wrote it, not a wrapped or cut value.
  EXPECT_NE(wide_port.error().message.find("integer `18446744073709551615`"), std::string::npos)
      << wide_port.error().text();
}

}  // namespace
}  // namespace tovel::config

/*
 * Checks read_nbt and the accessors on the values it returns, with hand-written bytes as well as
 * sample files. Malformed input is held to its exact error message, because callers see that text.
 * For a whole level file the parsed tree is printed back as SNBT and compared with a stored dump,
 * so the printers here have to match the dump's format to the character. snbt and snbt_compound
 * call each other to follow the nesting.
 */
#include "tovel/worldmap/nbt.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "nbt_builder.hpp"
#include "tovel/worldmap/region.hpp"

namespace tovel::worldmap {
namespace {

using test::Bytes;
using test::NbtWriter;
const std::filesystem::path kData = TOVEL_TEST_DATA;

// Java's text form of a float or double, as the game's SNBT dumps print them.
std::string java_number(double v, bool single) {
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same value. The
  // cast matters: 0.1f printed as a double would come out as 0.10000000149011612.
  auto r = single ? std::to_chars(buf, buf + 64, static_cast<float>(v), std::chars_format::scientific)
                  : std::to_chars(buf, buf + 64, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  auto e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  // The mantissa's digits without sign or point; exp says where the point goes back in.
  std::string digits;
  for (char c : mant)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  // Taken from the text and not from a comparison, so that -0.0 keeps its sign.
  bool neg = mant[0] == '-';
  double a = std::fabs(v);
  std::string out;
  // Java uses the exponent form below 1e-3 and from 1e7 on: 12345678 prints as 1.2345678E7, and
  // 1e7 as 1.0E7 since one decimal is required.
  if (a != 0 && (a < 1e-3 || a >= 1e7)) {
    out = digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" + std::to_string(exp);
  } else if (a == 0) {
    out = "0.0";
  } else if (exp >= 0) {
    while (static_cast<int>(digits.size()) <= exp) digits += '0';
    // The padding above guarantees exp + 1 digits, which keeps substr in range. For 150, digits
    // "15" and exp 2 become "150", the fraction is empty and the result is 150.0.
    std::string frac = digits.substr(exp + 1);
    out = digits.substr(0, exp + 1) + "." + (frac.empty() ? "0" : frac);
  } else {
    // The exponent counts the zeros: 0.00234 has digits "234" and exp -3, so two zeros go in
    // front.
    out = "0." + std::string(-exp - 1, '0') + digits;
  }
  return (neg ? "-" : "") + out;
}

// A key stays bare only if it is not empty and consists of letters, digits and _ - . +. A colon is
// enough to force quotes, as in "minecraft:overworld".
std::string snbt_key(const std::string& k) {
  bool plain = !k.empty();
  for (char c : k)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '+')) plain = false;
  return plain ? k : "\"" + k + "\"";
}

std::string snbt(const NbtValue& v);

// Entries print in the order they are stored, so comparing the text also compares the order of the
// tags.
std::string snbt_compound(const NbtCompound& c) {
  std::string out = "{";
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i) out += ", ";
    out += snbt_key(c[i].name) + ": " + snbt(c[i].value);
  }
  return out + "}";
}

std::string snbt(const NbtValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        // The suffix tells the integer widths apart, so a value read with the wrong width changes
        // the text. An alternative not named in this chain would land in the last branch and be
        // printed as an array of longs.
        if constexpr (std::is_same_v<T, std::int8_t>)
          return fmt::format("{}b", x);
        else if constexpr (std::is_same_v<T, std::int16_t>)
          return fmt::format("{}s", x);
        else if constexpr (std::is_same_v<T, std::int32_t>)
          return fmt::format("{}", x);
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return fmt::format("{}L", x);
        else if constexpr (std::is_same_v<T, float>)
          return java_number(x, true) + "f";
        else if constexpr (std::is_same_v<T, double>)
          return java_number(x, false) + "d";
        else if constexpr (std::is_same_v<T, std::string>) {
          std::string s = "\"";
          for (char c : x) {
            // Only the quote and the backslash are escaped; other characters pass through as they
            // are.
            if (c == '"' || c == '\\') s += '\\';
            s += c;
          }
          return s + "\"";
        } else if constexpr (std::is_same_v<T, NbtList>) {
          std::string s = "[";
          for (std::size_t i = 0; i < x.size(); ++i) s += (i ? ", " : "") + snbt(x[i]);
          return s + "]";
        } else if constexpr (std::is_same_v<T, NbtCompound>) {
          return snbt_compound(x);
        } else if constexpr (std::is_same_v<T, NbtBytes>) {
          std::string s = "[B;";
          // The elements are unsigned here but signed in SNBT: 255 prints as -1b. The space
          // belongs to each element, giving "[B; 1b, 2b]" and "[B;]" for an empty array.
          for (std::size_t i = 0; i < x.size(); ++i)
            s += fmt::format("{} {}b", i ? "," : "", static_cast<std::int8_t>(x[i]));
          return s + "]";
        } else if constexpr (std::is_same_v<T, NbtInts>) {
          std::string s = "[I;";
          for (std::size_t i = 0; i < x.size(); ++i) s += fmt::format("{} {}", i ? "," : "", x[i]);
          return s + "]";
        } else {
          std::string s = "[L;";
          for (std::size_t i = 0; i < x.size(); ++i) s += fmt::format("{} {}L", i ? "," : "", x[i]);
          return s + "]";
        }
      },
      v.data);
}

// Success becomes "ok", so input that is wrongly accepted fails the message comparison instead of
// needing a check of its own.
std::string read_error(const Bytes& b) {
  auto r = read_nbt(b);
  return r ? std::string("ok") : r.error();
}

TEST(Nbt, MalformedInputsFailWithTheirMessage) {
  // Neither deep input is ever closed. The depth error can therefore only appear if the cap stops
  // the reader before it runs out of data.
  NbtWriter deep;
  deep.compound("");
  for (int i = 0; i < 100000; ++i) deep.compound("c");
  NbtWriter deep_lists;
  deep_lists.compound("").tag(9, "l");
  // Each round is the header of a list whose single element is again a list; elements have no
  // name, so five bytes make a level.
  for (int i = 0; i < 100000; ++i) deep_lists.byte(9).be32(1);

  struct Case {
    const char* what;
    Bytes in;
    // An index in the UTF-8 messages is a byte offset within the string: in "a", FF, "b" the bad
    // byte is at 1.
    std::string message;
  } cases[] = {
      {"empty", {}, "unexpected end of NBT data"},
      {"string root", {8, 0, 0}, "expected root compound tag, found tag id 8"},
      {"root without its end", test::read_file(kData / "nbt/emptyComp.nbt"), "unexpected end of NBT data"},
      {"unknown tag", NbtWriter().compound("").tag(13, "x").out, "unknown NBT tag id 13"},
      {"list of End with an element", NbtWriter().compound("").list("l", 0, 1).out, "unknown NBT tag id 0"},
      {"short string", NbtWriter().compound("").tag(8, "s").be16(5).byte('a').byte('b').byte('c').out,
       "unexpected end of NBT data"},
      {"huge list count", NbtWriter().compound("").list("l", 3, 2000000000).be32(1).out, "unexpected end of NBT data"},
      {"huge array length", NbtWriter().compound("").tag(12, "a").be32(0xFFFFFFFF).out, "unexpected end of NBT data"},
      {"compounds nested beyond the cap", deep.out, "NBT nested deeper than 512 levels"},
      {"lists nested beyond the cap", deep_lists.out, "NBT nested deeper than 512 levels"},
      {"bad UTF-8", NbtWriter().compound("").tag(8, "s").be16(3).byte('a').byte(0xFF).byte('b').end().out,
       "invalid string in NBT: invalid utf-8 sequence of 1 bytes from index 1"},
      {"lone surrogate", NbtWriter().compound("").tag(8, "s").be16(3).byte(0xED).byte(0xA0).byte(0x80).end().out,
       "invalid string in NBT: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.in), c.message) << c.what;
}

TEST(Nbt, ModifiedUtf8NamesDecode) {
  // "a", NUL as C0 80, then U+1F600 as two encoded surrogates.
  Bytes name = {'a', 0xC0, 0x80, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80};
  auto root = read_nbt(NbtWriter().compound("").tag(8, "LevelName").be16(name.size()).raw(name).end().out);
  ASSERT_TRUE(root) << root.error();
  // The length is given because the text contains a NUL, where a plain literal would stop. Nine
  // encoded bytes become six: "a", NUL and the four bytes of the emoji.
  EXPECT_EQ(*nbt_find(*root, "LevelName")->as_string(), std::string("a\0\xF0\x9F\x98\x80", 6));
}

TEST(Nbt, Accessors) {
  auto root = read_nbt(NbtWriter()
                           .compound("")
                           .int_("Y", 1)
                           .int_("Y", 2)
                           .tag(4, "long")
                           .be64(0x1'0000'0005ULL)
                           .tag(5, "float")
                           .be32(0x3F800000)
                           .bytes("b12", Bytes(12, 1))
                           .bytes("b7", Bytes(7, 1))
                           .longs("longs", {1, 0xFFFFFFFFFFFFFFFFULL})
                           .list("empty", 0, 0)
                           .list("mixed", 8, 2)
                           .str("x")
                           .str("y")
                           .end()
                           .out);
  ASSERT_TRUE(root) << root.error();
  auto get = [&](const char* n) { return nbt_find(*root, n); };
  // With a repeated name the first entry is found.
  EXPECT_EQ(get("Y")->as_int(), 1);
  // A long is cut to its low 32 bits: 0x100000005 gives 5.
  EXPECT_EQ(get("long")->as_int(), 5);
  // The bits are those of 1.0f, but a float is not converted even when it holds a whole number.
  EXPECT_FALSE(get("float")->as_int());
  // Bytes are taken eight at a time and a remainder is dropped: twelve give one word, seven give
  // none.
  EXPECT_EQ(get("b12")->words(), std::vector<std::uint64_t>{0x0101010101010101ULL});
  EXPECT_TRUE(get("b7")->words().empty());
  EXPECT_EQ(get("longs")->words(), (std::vector<std::uint64_t>{1, 0xFFFFFFFFFFFFFFFFULL}));
  // Element type 0 is accepted as long as the count is zero; the malformed cases cover a count of
  // one.
  EXPECT_TRUE(get("empty")->as_list()->empty());
  EXPECT_EQ(get("mixed")->string_elements(), (std::vector<std::string>{"x", "y"}));
  // Looking inside a value that is not a compound finds nothing.
  EXPECT_FALSE(get("Y")->find("Y"));
}

TEST(Nbt, BigtestReadsToItsKnownValues) {
  auto raw = test::read_file(kData / "nbt/bigtest.nbt");
  auto bytes = inflate_gzip(raw);
  ASSERT_TRUE(bytes);
  auto root = read_nbt(*bytes);
  ASSERT_TRUE(root) << root.error();
  auto get = [&](const char* n) { return nbt_find(*root, n); };
  // std::get throws if the value holds another type, so these lines check the tag kind along with
  // the number.
  EXPECT_EQ(std::get<std::int64_t>(get("longTest")->data), 9223372036854775807LL);
  EXPECT_EQ(std::get<std::int16_t>(get("shortTest")->data), 32767);
  EXPECT_EQ(*get("stringTest")->as_string(), "HELLO WORLD THIS IS A TEST STRING \xC3\x85\xC3\x84\xC3\x96!");
  EXPECT_FLOAT_EQ(std::get<float>(get("floatTest")->data), 0.49823147f);
  EXPECT_EQ(std::get<std::int32_t>(get("intTest")->data), 2147483647);
  EXPECT_EQ(std::get<std::int8_t>(get("byteTest")->data), 127);
  EXPECT_DOUBLE_EQ(std::get<double>(get("doubleTest")->data), 0.4931287132182315);
  const auto* nested = get("nested compound test");
  EXPECT_EQ(*nested->find("egg")->find("name")->as_string(), "Eggbert");
  EXPECT_FLOAT_EQ(std::get<float>(nested->find("ham")->find("value")->data), 0.75f);
  const auto* longs = get("listTest (long)")->as_list();
  ASSERT_EQ(longs->size(), 5u);
  EXPECT_EQ(std::get<std::int64_t>((*longs)[4].data), 15);
  const auto* compounds = get("listTest (compound)")->as_list();
  ASSERT_EQ(compounds->size(), 2u);
  EXPECT_EQ(*(*compounds)[1].find("name")->as_string(), "Compound tag #1");
  EXPECT_EQ(std::get<std::int64_t>((*compounds)[0].find("created-on")->data), 1264099775885LL);
  const auto* array =
      get("byteArrayTest (the first 1000 values of (n*n*255+n*7)%100, starting with n=0 (0, 62, 34, 16, 8, ...))")
          ->as_bytes();
  ASSERT_EQ(array->size(), 1000u);
  // The array's own name gives the formula. For n = 1 it is 262 % 100 = 62.
  for (int n = 0; n < 1000; ++n) ASSERT_EQ((*array)[n], (n * n * 255 + n * 7) % 100) << n;
}

TEST(Nbt, LevelDatMatchesItsTextDump) {
  auto raw = test::read_file(kData / "level/querz-1.18.1/level.dat");
  auto bytes = inflate_gzip(raw);
  ASSERT_TRUE(bytes);
  auto root = read_nbt(*bytes);
  ASSERT_TRUE(root) << root.error();
  auto text = test::read_file(kData / "level/querz-1.18.1/level.dat.snbt");
  std::string expected(text.begin(), text.end());
  while (!expected.empty() && std::isspace(static_cast<unsigned char>(expected.back()))) expected.pop_back();
  // One comparison covers names, order, number types and nesting for the whole file.
  EXPECT_EQ(snbt_compound(*root), expected);
}

TEST(Nbt, EveryTagKindReads) {
  auto root = read_nbt(test::read_file(kData / "nbt/everything.nbt"));
  ASSERT_TRUE(root) << root.error();
  std::set<std::size_t> kinds;
  // A std::function, because the lambda has to call itself for nested compounds and lists.
  std::function<void(const NbtValue&)> walk = [&](const NbtValue& v) {
    kinds.insert(v.data.index());
    if (const auto* c = v.as_compound())
      for (const auto& [k, x] : *c) walk(x);
    if (const auto* l = v.as_list())
      for (const auto& x : *l) walk(x);
  };
  // Starts from the root's entries, so the root itself does not count as a compound; one must be
  // nested in the file.
  for (const auto& [k, v] : *root) walk(v);
  // One variant alternative for each tag id from 1 to 12; End is not a value.
  EXPECT_EQ(kinds.size(), 12u);
}

}  // namespace
}  // namespace tovel::worldmap

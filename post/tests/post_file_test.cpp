// The post settings file: export and read back, its layout, the extension
// test, the parsed-value road, failing exports and the SheetCAM branch; and
// the JSON pieces that neighbouring records share with the post settings.
#include "post/post_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/json/record.hpp"
#include "base/tests/temp_folder.hpp"
#include "cam/plan/offcuts.hpp"
#include "core/post/post_config_json.hpp"
#include "core/post/post_validate.hpp"
#include "core/preset/preset_json.hpp"

namespace torvane::post {
namespace {

using base::testing::TempFolder;

// Binary mode keeps the bytes as given; in text mode Windows would write each line feed as CR LF.
// The stream closes on return, so the file is complete before a test reads it.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Binary here as well, or a carriage return in an exported file could be hidden from the layout
// test on Windows.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stand-in for the SheetCAM conversion: a text naming OnInit is a post; it
// sets the torch codes on the base and names itself when "OnAbout" is there.
std::optional<ScpostImport> fake_scpost(std::string_view text, const core::PostConfig& base) {
  // An empty result means "not a SheetCAM post"; read_post_file turns it into the error that lists
  // the functions it looked for.
  if (text.find("OnInit") == std::string_view::npos) return std::nullopt;
  // The result starts as a copy of the base, so every setting but torch_on shows which base the
  // reader passed in.
  ScpostImport out{base, {"The post's OnInit was converted."}, std::nullopt};
  out.config.torch_on = "M03";
  if (text.find("OnAbout") != std::string_view::npos) out.name = "Shop torch";
  return out;
}

// Fills the keys that the default layout leaves out, z_zero, s_max and bevel, and puts a two-byte
// UTF-8 letter into the header, so a round trip covers them all.
core::PostConfig shop_post() {
  core::PostConfig post = core::default_post_config();
  post.units = core::WorkUnits::mm;
  post.header = {"G21", "G90", "(Shop \xC3\xA9)"};
  post.z_zero = core::ZZero::Table;
  post.s_max = 255;
  core::BevelHead head;
  head.max_tilt_deg = 45;
  head.tilt_speed_deg_s = 30;
  head.positive_tilt = core::TiltSide::Left;
  post.bevel = head;
  return post;
}

TEST(PostFile, ExportThenReadGivesTheSameSettings) {
  TempFolder dir;
  for (const core::PostConfig& post : {shop_post(), core::default_post_config()}) {
    // Export refuses settings with problems, so this must hold before the export below can mean
    // anything.
    ASSERT_TRUE(core::check_post_config(post).problems.empty());
    const auto path = dir.path() / "shop-torch.json";
    ASSERT_TRUE(export_post_file(path, post));
    auto read = read_post_file(path, std::nullopt, fake_scpost);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->config, post);
    // The name is the file's name without its extension; the settings carry none themselves.
    EXPECT_EQ(read->name, "shop-torch");
    EXPECT_EQ(read->file_name, "shop-torch.json");
    EXPECT_TRUE(read->notes.empty());
    EXPECT_TRUE(read->problems.empty());
    // The temporary file beside the target must be gone after a successful export.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "shop-torch.json.tmp"));
  }
}

TEST(PostFile, GoldenLayoutLeavesTheDefaultKeysOut) {
  TempFolder dir;
  core::PostConfig post = core::default_post_config();
  post.z_zero = core::ZZero::StockTop;
  post.s_max = 1000;
  // Together with the two lines above this sets the values that the writer leaves out, whatever
  // the default settings hold.
  post.bevel.reset();
  const auto path = dir.path() / "plain.json";
  ASSERT_TRUE(export_post_file(path, post));
  const std::string text = read_bytes(path);
  EXPECT_EQ(text, *core::serialize_post_config_pretty(post));
  EXPECT_TRUE(text.starts_with("{\n  \""));
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_FALSE(text.ends_with("}\n\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  // The quotes are part of the search, so a longer key that merely contains one of these names
  // wouldn't match.
  for (const char* key : {"\"z_zero\"", "\"s_max\"", "\"bevel\""}) EXPECT_EQ(text.find(key), std::string::npos) << key;
  auto read = read_post_file(path, std::nullopt, fake_scpost);
  ASSERT_TRUE(read);
  // The missing keys must be read back as the same values that were left out, or an export would
  // silently change the post.
  EXPECT_EQ(read->config.z_zero, core::ZZero::StockTop);
  EXPECT_EQ(read->config.s_max, 1000u);
  EXPECT_FALSE(read->config.bevel);
}

TEST(PostFile, ExtensionDecidesTheReader) {
  TempFolder dir;
  // Every file gets the same valid settings, so the extension alone decides between success and
  // failure.
  const std::string settings = *core::serialize_post_config_pretty(shop_post());
  const struct {
    const char* file;
    // Case doesn't matter and the last extension counts, so post.json.txt isn't a settings file. A
    // name like .json has no extension at all in std::filesystem.
    bool settings_file;
  } cases[] = {{"post.JSON", true}, {"post.Json", true}, {"post.json.txt", false}, {"post", false},
               {".json", false}};
  for (const auto& c : cases) {
    const auto path = dir.path() / c.file;
    write_bytes(path, settings);
    auto read = read_post_file(path, std::nullopt, fake_scpost);
    if (c.settings_file) {
      ASSERT_TRUE(read) << c.file << ": " << read.error().message;
      EXPECT_EQ(read->config, shop_post()) << c.file;
    } else {
      ASSERT_FALSE(read) << c.file;
      EXPECT_EQ(read.error().kind, core::AppErrorKind::invalid);
      // These files go to the SheetCAM branch, whose converter finds no OnInit in the JSON text.
      EXPECT_EQ(read.error().message,
                std::string(c.file) +
                    " isn't a SheetCAM post: it has none of OnInit, OnFinish, OnRapid, OnMove, OnPenDown or OnPenUp.");
    }
  }
}

TEST(PostFile, ValueRoad) {
  TempFolder dir;
  const nlohmann::json base = *core::serialize_post_config_value(shop_post());
  // Each block below goes through a real file, so reading, parsing and conversion are tested
  // together.
  auto read_text = [&](const std::string& text) {
    const auto path = dir.path() / "post.json";
    write_bytes(path, text);
    return read_post_file(path, std::nullopt, fake_scpost);
  };
  {
    nlohmann::json v = base;
    v["kind"] = "post";
    auto r = read_text(v.dump());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->config, shop_post());
  }
  {
    nlohmann::json v = base;
    // Another version is refused outright, and the message has to name it.
    v["version"] = 2;
    auto r = read_text(v.dump());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, core::AppErrorKind::invalid);
    EXPECT_TRUE(r.error().message.starts_with("post.json isn't a post Torvane exported (")) << r.error().message;
    EXPECT_NE(r.error().message.find("version"), std::string::npos) << r.error().message;
  }
  {
    // A key given twice: the last counts.
    std::string text = base.dump();
    // Puts one torch_on right after the opening brace and one just before the closing brace, so
    // M08 is the last in the text wherever the settings' own key stands.
    text.insert(1, "\"torch_on\":\"M07\",");
    text.insert(text.size() - 1, ",\"torch_on\":\"M08\"");
    auto r = read_text(text);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->config.torch_on, "M08");
  }
  {
    nlohmann::json v = base;
    v["torch_on"] = "M03";
    std::string text = v.dump();
    // The byte FF never occurs in UTF-8, and dump would throw on it, so it is put into the
    // finished text. The literal is split because the hex escape would otherwise take in the 3.
    text.replace(text.find("M03"), 3, "M\xFF" "3");
    auto r = read_text(text);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->config.torch_on, "M\xEF\xBF\xBD" "3");
  }
  {
    // Faulty `units` and `decimals`: "decimals" comes first in byte order.
    nlohmann::json v = base;
    v["units"] = 5;
    // The JSON object keeps its keys sorted, so decimals is written before units although it was
    // set later, and the reader reports the first fault it meets.
    v["decimals"] = "three";
    auto r = read_text(v.dump());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "post.json isn't a post Torvane exported (invalid type: string \"three\", expected u8).");
  }
}

TEST(PostFile, ChecksAndFailures) {
  TempFolder dir;
  core::PostConfig bad = shop_post();
  bad.decimals = 9;
  ASSERT_FALSE(core::check_post_config(bad).problems.empty());
  // Refused on export with the problems' messages, nothing written.
  const auto path = dir.path() / "bad.json";
  auto refused = export_post_file(path, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, core::AppErrorKind::invalid);
  // The user sees the same sentences as the check gives, joined, and not a general refusal.
  EXPECT_EQ(refused.error().message, core::join_field_problems(core::check_post_config(bad)));
  EXPECT_FALSE(std::filesystem::exists(path));
  // Imported with the problems listed.
  write_bytes(path, *core::serialize_post_config_pretty(bad));
  // Import is more lenient than export: the faulty settings are still returned, with the problems
  // beside them, so they can be mended.
  auto read = read_post_file(path, std::nullopt, fake_scpost);
  ASSERT_TRUE(read);
  ASSERT_FALSE(read->problems.empty());
  EXPECT_EQ(read->problems.front(), core::check_post_config(bad).problems.front().message);

  // Exporting onto an existing file replaces it.
  const auto target = dir.path() / "shop.json";
  write_bytes(target, "old");
  ASSERT_TRUE(export_post_file(target, shop_post()));
  EXPECT_EQ(read_bytes(target), *core::serialize_post_config_pretty(shop_post()));

  // A target that is a folder is refused: the folder stays, no temporary is left.
  const auto folder = dir.path() / "taken.json";
  std::filesystem::create_directory(folder);
  write_bytes(folder / "inside", "kept");
  auto failed = export_post_file(folder, shop_post());
  ASSERT_FALSE(failed);
  // A bad target is an io error, while refused settings are invalid; callers can tell the two
  // apart by kind.
  EXPECT_EQ(failed.error().kind, core::AppErrorKind::io);
  EXPECT_EQ(failed.error().message, "taken.json isn't a file.");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(read_bytes(folder / "inside"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "taken.json.tmp"));

  // A file that can't be read.
  auto missing = read_post_file(dir.path() / "gone.json", std::nullopt, fake_scpost);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::AppErrorKind::io);
  EXPECT_TRUE(missing.error().message.starts_with("Torvane couldn't read gone.json: ")) << missing.error().message;
}

TEST(PostFile, SheetcamPostOnTheMachinesOrTheDefaultSettings) {
  TempFolder dir;
  const auto path = dir.path() / "torch.scpost";
  write_bytes(path, "function OnInit()\nend\n");
  // Without machine settings the default post is the base, so the result differs from it only in
  // torch_on.
  auto plain = read_post_file(path, std::nullopt, fake_scpost);
  ASSERT_TRUE(plain) << plain.error().message;
  core::PostConfig want = core::default_post_config();
  want.torch_on = "M03";
  EXPECT_EQ(plain->config, want);
  EXPECT_EQ(plain->name, "torch");
  EXPECT_EQ(plain->file_name, "torch.scpost");
  EXPECT_EQ(plain->notes, std::vector<std::string>{"The post's OnInit was converted."});

  write_bytes(path, "function OnAbout()\nend\nfunction OnInit()\nend\n");
  // The base is now the machine's post. Its header must survive the import, and the name found in
  // the text wins over the file's.
  auto named = read_post_file(path, shop_post(), fake_scpost);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "Shop torch");
  EXPECT_EQ(named->config.header, shop_post().header);
}

// The JSON pieces neighbouring records share with the post settings.
TEST(SharedJsonPieces, BevelRowsNamesAndOffcuts) {
  const core::BevelRow row{30.0, 31.5, 1.8, 1900.0, -0.25};
  auto text = base::json::write_text(row, base::json::Style::compact);
  ASSERT_TRUE(text);
  // Pins the order of the keys and the number format: whole values keep their ".0".
  EXPECT_EQ(*text, R"({"angle_deg":30.0,"tilt_deg":31.5,"kerf_mm":1.8,"feed_mm_min":1900.0,"offset_mm":-0.25})");
  auto back = base::json::read_text<core::BevelRow>(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, row);
  // One key is misspelt, angle for angle_deg. It must be refused by name and not skipped, or the
  // angle would be lost without a word.
  auto wrong = base::json::read_text<core::BevelRow>(
      R"({"angle":30.0,"tilt_deg":31.5,"kerf_mm":1.8,"feed_mm_min":1900.0,"offset_mm":-0.25})");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find(
                "unknown field `angle`, expected one of `angle_deg`, `tilt_deg`, `kerf_mm`, `feed_mm_min`, "
                "`offset_mm`"),
            std::string::npos)
      << wrong.error().message;

  // Names are matched by exact case, and the two enums differ in style: t_bone is lower case, Arc
  // is capitalised.
  EXPECT_EQ(base::json::read_text<core::DogboneStyle>(R"("t_bone")").value(), core::DogboneStyle::t_bone);
  EXPECT_FALSE(base::json::read_text<core::DogboneStyle>(R"("T_bone")"));
  EXPECT_EQ(base::json::read_text<core::LeadKind>(R"("Arc")").value(), core::LeadKind::Arc);
  EXPECT_FALSE(base::json::read_text<core::LeadKind>(R"("arc")"));

  const cam::OffcutPiece piece{"Quarter", kernel::Rect{{0, 0}, {600, 300}}};
  // A rectangle is written as its min and max corners, not as a corner with width and height.
  EXPECT_EQ(base::json::write_text(piece, base::json::Style::compact).value(),
            R"({"name":"Quarter","rect":{"min":{"x":0.0,"y":0.0},"max":{"x":600.0,"y":300.0}}})");
}

}  // namespace
}  // namespace torvane::post

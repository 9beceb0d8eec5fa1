// The cost rates: loading the file (defaults without one, the reader's fixed
// texts, the array form, a folder in the file's place), validation and save
// (currency, rates, dropping unpriced rows, trimming, densities, duplicates
// under full lower-casing) and the narrower ASCII-only material lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/files.hpp"
#include "base/tests/temp_folder.hpp"
#include "base/unicode.hpp"
#include "core/stock/costs.hpp"

namespace {
using namespace torvane::core;
namespace base = torvane::base;
namespace fs = std::filesystem;

// Returns the file's bytes unchanged. A file that can't be opened gives an empty string and no
// failure here, so it shows up only in the assertion of the calling test.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/costs/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Loads from text alone and returns the message a user would see, or an empty string when the load
// succeeds. The path is made up for the message, which shows only its last part, costs.json.
std::string load_message(std::string_view text) {
  auto r = load_cost_rates_text(text);
  if (r) return "";
  return settings_load_error_to_string(SettingsFileError{"/data/costs.json", r.error()});
}

// A fresh empty data folder per test.
using base::testing::TempFolder;

// The default price and density are both valid, so a row made from a name alone can only be
// faulted for that name. The price above 0 also keeps the row from being dropped on save.
MaterialPrice priced(std::string name, double price = 2, double density = 7.85) {
  return MaterialPrice{std::move(name), price, density};
}

CostRates with_materials(std::vector<MaterialPrice> materials) {
  CostRates r = default_cost_rates();
  r.materials = std::move(materials);
  return r;
}

std::vector<torvane::geometry::FieldProblem> problems_of(const CostRates& r) {
  return validate_cost_rates(r).problems;
}

TEST(CostsLoad, NoFileOrNoFolderGivesDefaults) {
  TempFolder dir;
  // The second path is a folder that was never created. Both must load as defaults and not as an
  // error, which is the state before anything has been saved.
  for (const fs::path& folder : {dir.path(), dir.path() / "missing"}) {
    auto r = load_cost_rates(folder);
    ASSERT_TRUE(r) << settings_load_error_to_string(r.error());
    EXPECT_EQ(r->schema, 3u);
    EXPECT_EQ(r->currency, "USD");
    EXPECT_EQ(r->machine_per_hour, 0);
    EXPECT_EQ(r->setup_fee, 0);
    EXPECT_EQ(r->markup_percent, 0);
    EXPECT_TRUE(r->materials.empty());
    EXPECT_EQ(*r, default_cost_rates());
  }
}

TEST(CostsLoad, FolderInPlaceOfFileIsNoFile) {
  TempFolder dir;
  // A folder of that name does exist, so it must not be taken for an absent file and quietly
  // replaced by defaults. The error keeps the full path, while its text names only the file.
  fs::create_directory(dir.path() / "costs.json");
  auto r = load_cost_rates(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, dir.path() / "costs.json");
  EXPECT_TRUE(r.error().error.is<SettingsLoadError::NotAFile>());
  EXPECT_EQ(settings_load_error_to_string(r.error()), "costs.json isn't a file.");
}

TEST(CostsLoad, ReaderTexts) {
  // The whole text is compared, including the position, so the layout of the fixture matters. Most
  // checks below look for a part of the message and don't depend on where the reader stopped.
  EXPECT_EQ(load_message(fixture("seventh_key.json")),
            "costs.json isn't valid settings JSON (unknown field `tax_percent`, expected one of `schema`, "
            "`currency`, `machine_per_hour`, `setup_fee`, `markup_percent`, `materials` at line 8 column 3)");
  EXPECT_NE(load_message(fixture("no_materials.json")).find("missing field `materials`"), std::string::npos)
      << load_message(fixture("no_materials.json"));
  EXPECT_NE(load_message(fixture("five_values.json")).find("invalid length 5, expected struct CostRates with 6 elements"),
            std::string::npos)
      << load_message(fixture("five_values.json"));
  EXPECT_NE(load_message(R"({"schema":3,"currency":"USD","currency":"EUR","machine_per_hour":0,"setup_fee":0,)"
                         R"("markup_percent":0,"materials":[]})")
                .find("duplicate field `currency`"),
            std::string::npos);
  EXPECT_NE(load_message(R"({"schema":3,"currency":"USD","machine_per_hour":0,"setup_fee":0,"markup_percent":0,)"
                         R"("materials":[{"material":"A","price_per_kg":1,"density_g_cm3":1,"grade":2}]})")
                .find("unknown field `grade`, expected one of `material`, `price_per_kg`, `density_g_cm3`"),
            std::string::npos);
  // A record may also be written as an array with its values in field order. The inner array has
  // two of the three values a material needs.
  EXPECT_NE(load_message(R"([3,"USD",0,0,0,[["A",1]]])").find("invalid length 2, expected struct MaterialPrice with 3 elements"),
            std::string::npos);
  // Several other keys are absent too, but the schema is judged first, so the message speaks of
  // the version and not of a missing field.
  EXPECT_EQ(load_message(R"({"currency":"USD"})"), "costs.json has no schema version");
  EXPECT_EQ(load_message(R"([4,"USD",0,0,0,[]])"),
            "costs.json was made by a newer version of Torvane (schema 4). Update Torvane to use it.");
  EXPECT_NE(load_message(R"([3,"USD",0,0,0,[],1])").find("isn't valid settings JSON"), std::string::npos);
  EXPECT_EQ(load_message(R"([0,"USD",0,0,0,[]])"),
            "costs.json uses an old format (schema 0) that this version of Torvane can't read");
  EXPECT_EQ(load_message(R"([3,"USD",0,)"), "costs.json isn't valid settings JSON (EOF while parsing a list at line 1 column 12)");
}

TEST(CostsLoad, ArrayFormLoadsLikeObjectAndWritesBack) {
  auto object = load_cost_rates_text(fixture("full.json"));
  ASSERT_TRUE(object) << fmt_settings_load_error(object.error());
  auto array = load_cost_rates_text(fixture("full_array.json"));
  ASSERT_TRUE(array) << fmt_settings_load_error(array.error());
  EXPECT_EQ(*object, *array);
  // An older array goes through a parsed value with its first element made 3.
  auto older = load_cost_rates_text(R"([2, "USD", 1, 0, 0, [["Mild Steel", 1.5, 7.85]]])");
  ASSERT_TRUE(older) << fmt_settings_load_error(older.error());
  EXPECT_EQ(older->schema, 3u);
  EXPECT_EQ(older->materials.at(0).price_per_kg, 1.5);
  ASSERT_EQ(object->materials.size(), 2u);
  EXPECT_EQ(object->materials[0].material, "Mild Steel");
  EXPECT_EQ(object->materials[1].density_g_cm3, 0);  // unpriced with no density passes
  // Writes the loaded rates and reads them back. The values are compared and not the text, so the
  // written layout may differ from that of the fixture.
  auto written = write_cost_rates_json(*object);
  ASSERT_TRUE(written);
  auto again = load_cost_rates_text(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *object);
}

TEST(CostsLoad, OlderSchemaBecomesThree) {
  auto r = load_cost_rates_text(
      R"({"schema":2,"currency":"USD","machine_per_hour":1,"setup_fee":0,"markup_percent":0,"materials":[]})");
  ASSERT_TRUE(r) << fmt_settings_load_error(r.error());
  // Loading raises an older schema to 3 in memory. Saving does no such thing and keeps the number
  // it is given.
  EXPECT_EQ(r->schema, 3u);
}

TEST(CostsLoad, UnpricedNegativeDensityIsAProblem) {
  // Loading validates as well as parses. A density of 0 is fine on an unpriced row, as the full
  // fixture shows, but a negative one is refused whatever the price.
  EXPECT_EQ(load_message(fixture("unpriced_negative_density.json")),
            "costs.json has settings problems: The density of Brass can't be negative.");
}

TEST(CostsValidate, Currency) {
  // The code must be exactly three capital ASCII letters. It isn't trimmed, so " USD" fails, and
  // neither a digit nor an accented capital counts as a letter.
  for (const char* bad : {"usd", "US", "USDD", " USD", "US1", "ÜSD"}) {
    CostRates r = default_cost_rates();
    r.currency = bad;
    const auto p = problems_of(r);
    ASSERT_EQ(p.size(), 1u) << bad;
    EXPECT_EQ(p[0].path, "currency");
    EXPECT_EQ(p[0].message, "Pick a currency, such as USD.");
  }
  CostRates r = default_cost_rates();
  r.currency = "EUR";
  EXPECT_TRUE(problems_of(r).empty());
}

TEST(CostsValidate, RatesInOrder) {
  CostRates r = default_cost_rates();
  // Negative zero compares equal to 0, so it passes although its sign bit is set.
  r.machine_per_hour = -0.0;
  EXPECT_TRUE(problems_of(r).empty());
  r.currency = "x";
  r.machine_per_hour = -5;
  // Infinity and NaN are refused with the same "can't be negative" text as a real negative number.
  // The four problems come in field order, and a bad currency doesn't end the check.
  r.setup_fee = std::numeric_limits<double>::infinity();
  r.markup_percent = std::nan("");
  const auto p = problems_of(r);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].path, "currency");
  EXPECT_EQ(p[1].path, "machine_per_hour");
  EXPECT_EQ(p[1].message, "Machine rate can't be negative.");
  EXPECT_EQ(p[2].path, "setup_fee");
  EXPECT_EQ(p[2].message, "Setup fee can't be negative.");
  EXPECT_EQ(p[3].path, "markup_percent");
  EXPECT_EQ(p[3].message, "Markup can't be negative.");
}

TEST(CostsValidate, MaterialEntries) {
  // Each of the first three rows has one fault, and the last is valid because an unpriced row may
  // have density 0. Copper has a price, so its density of 0 is a problem. Messages use the trimmed
  // name: " Brass " becomes "Brass".
  const auto p = problems_of(with_materials({
      priced("  "),
      MaterialPrice{" Brass ", -1, 8.5},
      priced("Copper", 3, 0),
      MaterialPrice{"Zinc", 0, 0},
  }));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].path, "materials[0].material");
  EXPECT_EQ(p[0].message, "Material can't be empty.");
  EXPECT_EQ(p[1].path, "materials[1].price_per_kg");
  EXPECT_EQ(p[1].message, "The price of Brass can't be negative.");
  EXPECT_EQ(p[2].path, "materials[2].density_g_cm3");
  EXPECT_EQ(p[2].message, "The density of Copper must be greater than 0.");
}

TEST(CostsValidate, DuplicatesUseFullLowerCase) {
  struct Case {
    const char* first;
    const char* second;
    bool duplicate;
  };
  // Names are compared trimmed and in full lower case. A capital sigma at the end of a word lowers
  // to the final form, so it matches one spelling and not the other. Spaces inside a name are
  // kept, so two in a row make a different name.
  const Case cases[] = {
      {"Mild Steel", " mild steel ", true},
      {"ΑΣ", "ας", true},             // final sigma
      {"STRASSE", "strasse", true},
      {"Mild Steel", "mild  steel", false},
      {"ΑΣ", "ασ", false},            // a medial sigma is not the final one
      {"İnox", "i̇nox", true},          // dotted capital I lowers to i and a combining dot
  };
  for (const Case& c : cases) {
    const auto p = problems_of(with_materials({priced(c.first), priced(c.second)}));
    if (!c.duplicate) {
      EXPECT_TRUE(p.empty()) << c.first << " / " << c.second;
      continue;
    }
    ASSERT_EQ(p.size(), 1u) << c.first << " / " << c.second;
    EXPECT_EQ(p[0].path, "materials[1].material");
    // The problem sits on the later row and quotes its name trimmed but otherwise as typed, not in
    // the lower-cased form used for the comparison.
    EXPECT_EQ(p[0].message, std::string(base::trim_white_space(c.second)) + " is listed twice. Keep one.");
  }
}

TEST(CostsSave, DropsUnpricedTrimsAndWrites) {
  TempFolder dir;
  // The first three rows have prices of 0, NaN and -1. None is above 0, so they are dropped before
  // validation, and the negative price that validation alone would report doesn't stop the save.
  CostRates r = with_materials({
      MaterialPrice{"Copper", 0, 8.9},
      MaterialPrice{"Zinc", std::nan(""), 7.1},
      MaterialPrice{"Tin", -1, 7.3},
      priced(" Mild steel ", 2, 7.85),
      priced("Aluminum", 3, 2.7),
  });
  r.currency = "EUR";
  r.schema = 2;  // kept as given
  auto saved = save_cost_rates(dir.path(), r);
  ASSERT_TRUE(saved) << fmt_core_error(saved.error());
  ASSERT_EQ(saved->materials.size(), 2u);
  EXPECT_EQ(saved->materials[0].material, "Mild steel");
  EXPECT_EQ(saved->materials[1].material, "Aluminum");
  EXPECT_EQ(saved->schema, 2u);
  EXPECT_EQ(saved->currency, "EUR");

  auto text = base::read_file(dir.path() / "costs.json");
  ASSERT_TRUE(text);
  // The returned rates are the cleaned ones, and writing them again must give the file's exact
  // bytes. A caller can thus go on with the result without loading the file.
  auto written = write_cost_rates_json(*saved);
  ASSERT_TRUE(written);
  EXPECT_EQ(*text, *written);
  EXPECT_EQ(text->back(), '\n');

  // The second save keeps the first file as the backup.
  CostRates next = *saved;
  // Loading turns an older schema into 3, so with 2 left here the comparison at the end would fail
  // although the save worked.
  next.schema = 3;
  next.setup_fee = 20;
  ASSERT_TRUE(save_cost_rates(dir.path(), next));
  auto backup = base::read_file(dir.path() / "costs.json.bak");
  ASSERT_TRUE(backup);
  EXPECT_EQ(*backup, *written);
  auto loaded = load_cost_rates(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, next);
}

TEST(CostsSave, ProblemsWriteNothing) {
  struct Case {
    CostRates rates;
    std::string path;
    std::string message;
  };
  CostRates negative = default_cost_rates();
  negative.machine_per_hour = -5;
  // The third entry sits at index 1 once the unpriced first one is dropped.
  CostRates third = with_materials({MaterialPrice{"Copper", 0, 0}, priced("Steel", 2), priced("Brass", 3, 0)});
  CostRates twice = with_materials({priced("Mild Steel"), priced(" mild steel ")});
  const Case cases[] = {
      {negative, "machine_per_hour", "Machine rate can't be negative."},
      {third, "materials[1].density_g_cm3", "The density of Brass must be greater than 0."},
      {twice, "materials[1].material", "mild steel is listed twice. Keep one."},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    auto saved = save_cost_rates(dir.path(), c.rates);
    ASSERT_FALSE(saved) << c.path;
    // get gives a null pointer when the error is of another kind, so this is tested before the
    // list is read.
    const auto* problems = saved.error().get<CoreError::Problems>();
    ASSERT_NE(problems, nullptr);
    ASSERT_EQ(problems->problems.problems.size(), 1u);
    EXPECT_EQ(problems->problems.problems[0].path, c.path);
    EXPECT_EQ(problems->problems.problems[0].message, c.message);
    EXPECT_EQ(fmt_core_error(saved.error()), "Fix these settings first: " + c.message);
    // Validation comes before any writing, so a refused save leaves no file in the folder.
    EXPECT_FALSE(fs::exists(dir.path() / "costs.json"));
  }
}

TEST(CostsFind, AsciiFoldOnly) {
  // Validation would call the first two rows duplicates, but the lookup doesn't check the rates it
  // is given and has to choose between them.
  const CostRates r = with_materials({priced("Mild Steel", 1), priced("MILD STEEL", 2), priced("ΑΣ", 3)});
  auto hit = find_material_price(r, "  mild steel\t");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->price_per_kg, 1);  // the first match wins
  EXPECT_FALSE(find_material_price(r, "mild  steel"));
  // Only the letters A to Z are folded here, so the Greek name is found in its exact spelling
  // alone. Validation, with its full lower-casing, treats these two spellings as one name.
  EXPECT_FALSE(find_material_price(r, "ας"));
  EXPECT_TRUE(find_material_price(r, "ΑΣ"));
  // The whole name has to match; a leading part of it finds nothing.
  EXPECT_FALSE(find_material_price(r, "Mild Stee"));
}

}  // namespace

// Writing answers: compact text in declaration order, floats that read back
// bit for bit, escapes, absent values, the lossy writing of text that is not
// UTF-8.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/answer.hpp"
#include "app/services/log.hpp"
#include "app/tests/forms_test_records.hpp"
#include "app/tests/log_fixture.hpp"
#include "base/json/plain.hpp"
#include "base/uuid.hpp"

namespace torvane::app::forms {
namespace {

struct Reply {
  std::optional<std::string> note;
  double share = 0;
  std::uint64_t count = 0;
  std::vector<std::filesystem::path> files;
  std::optional<base::Uuid> id;
};
// The order of these calls sets the order of the keys in the text, so it has to match the expected
// strings below.
template <class V>
void fields(V& v, Reply& r) {
  v.record("Reply", base::json::skip_unknown);
  v("note", r.note);
  v("share", r.share);
  v("count", r.count);
  v("files", r.files);
  v("id", r.id);
}

TEST(FormsAnswer, RecordsAreCompactInDeclarationOrderWithAbsentValuesAsNull) {
  // A whole-number double keeps its decimal part, so share gives 0.0 where the integer count gives
  // 0.
  EXPECT_EQ(write_answer(Reply{}), R"({"note":null,"share":0.0,"count":0,"files":[],"id":null})");
  Reply r;
  r.note = "a \"b\" \\ \x01 é";
  r.share = 2;
  r.count = 2;
  r.files = {"/a b/c.nc"};
  // The reader takes braces and capitals; the answer has the plain lower-case form.
  r.id = base::read_uuid("{0F8FAD5B-D9CB-469F-A165-70867728950E}").value();
  EXPECT_EQ(write_answer(r),
            R"({"note":"a \"b\" \\ \u0001 é","share":2.0,"count":2,"files":["/a b/c.nc"],)"
            R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
}

TEST(FormsAnswer, FloatsReadBackBitForBitAndNonFiniteOnesAreNull) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write_answer(std::vector<double>{2.0, std::nan(""), inf, -inf}), "[2.0,null,null,null]");
  // Picked for their edges: 0.1 has no exact binary form, 5e-324 is the smallest subnormal double,
  // 1.7976931348623157e308 is the largest finite one, and -0.0 carries only a sign.
  for (double x : {0.1, 1e-7, 1e300, -0.0, 5e-324, 1.7976931348623157e308, 123456.789}) {
    const std::string text = write_answer(x);
    double back = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    // Reading has to stop at the very end of the text, or a valid number followed by stray
    // characters would pass.
    EXPECT_EQ(end, text.data() + text.size()) << text;
    // The bits are compared because == holds between -0.0 and 0.0 and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << text;
  }
  EXPECT_EQ(write_answer(-0.0), "-0.0");
}

TEST(FormsAnswer, BareAnswers) {
  EXPECT_EQ(write_answer(nullptr), "null");
  EXPECT_EQ(write_answer(true), "true");
  EXPECT_EQ(write_answer(std::string("line\none")), R"("line\none")");
  EXPECT_EQ(write_answer(std::int64_t{-42}), "-42");
  EXPECT_EQ(write_answer(std::vector<std::filesystem::path>{"/a.nc", "/b.dxf"}), R"(["/a.nc","/b.dxf"])");
  EXPECT_EQ(write_answer(std::vector<std::filesystem::path>{}), "[]");
  EXPECT_EQ(app_error_json(AppError{"Arrange is already running.", ErrorKind::Busy}),
            R"({"kind":"busy","message":"Arrange is already running."})");
}

TEST(FormsAnswer, TextThatIsNotUtf8IsWrittenWithReplacementCharactersAndLogged) {
  const auto dir = testing::fresh_folder();
  std::string with_path, with_text;
  {
    // The handle lives only inside this block, so logging has ended before the files are read back
    // below.
    auto handle = start_file_logging(dir);
    ASSERT_TRUE(handle);
    Reply r;
    r.files = {"/media/u/\xFF.nc"};
    with_path = write_answer(r);
    // Without clearing the bad path, the second write would warn about files again and the count
    // of two lines would not hold.
    r.files.clear();
    r.note = "cut \xE2\x82 here";  // a three-byte sequence cut short: one maximal subpart
    with_text = write_answer(r);
  }
  EXPECT_EQ(with_path, "{\"note\":null,\"share\":0.0,\"count\":0,\"files\":[\"/media/u/\uFFFD.nc\"],\"id\":null}");
  EXPECT_EQ(with_text, "{\"note\":\"cut \uFFFD here\",\"share\":0.0,\"count\":0,\"files\":[],\"id\":null}");
  // The replaced text is still valid JSON that the app's own parser accepts.
  EXPECT_TRUE(base::json::parse_text(with_path));
  std::vector<std::string> lines;
  for (const std::string& name : testing::file_names(dir))
    for (std::string& line : testing::file_lines(dir / name)) lines.push_back(std::move(line));
  // One warning for each bad value, in the order of the two writes; each line names the field it
  // came from.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" WARN torvane_app::forms: wrote a path that isn't valid UTF-8 field=files"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("field=note"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace torvane::app::forms

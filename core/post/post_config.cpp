/*
 * Fills in the two built-in posts and compares codes as text, ignoring case and outer white space
 * but not number spelling.
 */
#include "core/post/post_config.hpp"

#include "base/unicode.hpp"

namespace torvane::core {

PostConfig default_post_config() {
  PostConfig p;
  p.units = WorkUnits::in;
  p.decimals = 4;
  p.arc_center = ArcCenter::Incremental;
  p.torch_on = "M64";
  p.torch_off = "M65";
  p.header = {"G70", "G90", "M06 T1"};
  p.footer = {"M02"};
  p.heights = Heights::Controller;
  p.safe_height_mm = 0.0;
  p.probe = Probe{};
  p.comment_style = CommentStyle::None;
  p.line_numbers = 0;
  p.line_ending = LineEnding::Crlf;
  p.file_extension = "gm";
  p.feed_on_every_cut_line = true;
  p.mark_feed_mm_min = 1270.0;
  p.z_zero = ZZero::StockTop;
  p.s_max = 1000;
  p.bevel.reset();
  return p;
}

PostConfig former_default_post_config() {
  // Starting from the current post means that a default changed there and not set again below
  // changes this post too, and with it which stored posts compare equal to it.
  PostConfig p = default_post_config();
  p.header = {"G20", "G90"};
  p.footer = {"M30"};
  p.file_extension = "tap";
  p.feed_on_every_cut_line = false;
  p.comment_style = CommentStyle::Paren;
  return p;
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same_code(std::string_view a, std::string_view b) {
  a = base::trim_white_space(a);
  b = base::trim_white_space(b);
  // Lower-casing ASCII keeps the length, so sizes can be compared first: " m64" equals "M64", but
  // "M064" does not.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool has_marker(const PostConfig& post) { return !base::trim_white_space(post.marker_on).empty(); }

}  // namespace torvane::core

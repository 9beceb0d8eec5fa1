// A machine's post-processor settings: every G-code line written apart from
// the moves, and the file's format rules. The record, its probe and bevel
// head, their enumerations, the two built-in posts and two code tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preset/process.hpp"

namespace torvane::core {

// How the I and J words of an arc give its centre: relative to the arc's
// start, or the centre itself.
enum class ArcCenter : std::uint8_t { Incremental, Absolute };
constexpr std::array<std::string_view, 2> enum_names(ArcCenter) { return {"Incremental", "Absolute"}; }

// Who sets the torch or head height: the controller (the file never moves Z)
// or the program (touch off, pierce height, cut height, safe height).
enum class Heights : std::uint8_t { Controller, Program };
constexpr std::array<std::string_view, 2> enum_names(Heights) { return {"Controller", "Program"}; }

enum class CommentStyle : std::uint8_t { Paren, Semicolon, None };
constexpr std::array<std::string_view, 3> enum_names(CommentStyle) {
  return {"Paren", "Semicolon", "None"};
}

enum class LineEnding : std::uint8_t { Crlf, Lf };
constexpr std::array<std::string_view, 2> enum_names(LineEnding) { return {"Crlf", "Lf"}; }

// A mill's Z zero: the top of the stock, or the table (the stock thickness is
// then added to the heights).
enum class ZZero : std::uint8_t { StockTop, Table };
constexpr std::array<std::string_view, 2> enum_names(ZZero) { return {"StockTop", "Table"}; }

// The side of the direction of travel toward which a positive A leans.
enum class TiltSide : std::uint8_t { Left, Right };
constexpr std::array<std::string_view, 2> enum_names(TiltSide) { return {"Left", "Right"}; }

enum class CornerLoop : std::uint8_t { Line, Arc };
constexpr std::array<std::string_view, 2> enum_names(CornerLoop) { return {"Line", "Arc"}; }

// Touch-off values for program heights (all 0.0 with controller heights).
struct Probe {
  double feed_mm_min = 0.0;
  double depth_mm = 0.0;
  double switch_offset_mm = 0.0;
  friend bool operator==(const Probe&, const Probe&) = default;
};

// A head that tilts along the cut through an A word. The initializers are
// the values an absent key reads as.
struct BevelHead {
  double max_tilt_deg = 0.0;
  // Unset until it has been checked on the machine; nothing that tilts is
  // written while it is unset.
  std::optional<TiltSide> positive_tilt;
  double pivot_height_mm = 0.0;  // may be negative
  double tilt_speed_deg_s = 0.0;
  CornerLoop corner_loop = CornerLoop::Arc;
  double loop_extra_mm = 3.0;
  std::vector<std::string> start;
  std::vector<std::string> before_cut;
  std::vector<std::string> end;
  friend bool operator==(const BevelHead&, const BevelHead&) = default;
};

// Lengths are millimetres and feeds millimetres per minute whatever `units`
// says; `units` only decides the numbers written into the file. Fields are
// in declaration order (the JSON key order and array positions). The
// initializers of the fields that may be absent are the values an absent key
// reads as; `default_post_config` gives the built-in post.
struct PostConfig {
  WorkUnits units = WorkUnits::in;
  std::uint8_t decimals = 0;
  ArcCenter arc_center = ArcCenter::Incremental;
  std::string torch_on;
  std::string torch_off;
  std::vector<std::string> header;
  std::vector<std::string> footer;
  std::vector<std::string> before_pierce;
  std::vector<std::string> after_pierce;
  std::vector<std::string> before_torch_off;
  std::vector<std::string> after_cut;
  Heights heights = Heights::Controller;
  double safe_height_mm = 0.0;
  Probe probe;
  CommentStyle comment_style = CommentStyle::Paren;
  std::uint32_t line_numbers = 0;  // step of the N numbers; 0 writes none
  LineEnding line_ending = LineEnding::Crlf;
  std::string file_extension;  // without the dot
  bool feed_on_every_cut_line = false;
  std::string marker_on;  // empty: the machine has no marker
  std::string marker_off;
  std::vector<std::string> before_mark;
  std::vector<std::string> after_mark;
  double mark_feed_mm_min = 1270.0;
  ZZero z_zero = ZZero::StockTop;
  std::uint32_t s_max = 1000;  // the S value of full laser power
  std::optional<BevelHead> bevel;
  // Field by field, numbers by numeric equality (the start-up repair tells an
  // untouched post this way).
  friend bool operator==(const PostConfig&, const PostConfig&) = default;
};

// The current built-in post.
PostConfig default_post_config();
// The built-in post of earlier versions: the current one with another
// header, footer, file extension, feed rule and comment style. Only used to
// recognise a post that was never changed.
PostConfig former_default_post_config();

// True when both codes, trimmed of Unicode white space at both ends, are
// equal with ASCII letters compared without regard to case; every other
// byte must match as it stands.
bool same_code(std::string_view a, std::string_view b);

// True when `marker_on`, trimmed of white space, is not empty.
bool has_marker(const PostConfig& post);

}  // namespace torvane::core

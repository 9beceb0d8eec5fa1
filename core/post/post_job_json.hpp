// The JSON form of the job values of one sheet, for the developer tools and
// the test corpora that hand a job to the G-code writer: an object by key
// with the fields in declaration order; every field but the names may be
// left out and keeps its initializer, optional values are absent or null.
#pragma once

#include "base/json/record.hpp"
#include "core/post/post_template.hpp"

namespace torvane::core {

template <class V>
void fields(V& v, SheetNumber& s) {
  v.record("SheetNumber", base::json::refuse_unknown);
  v("number", s.number);
  v("count", s.count);
}

template <class V>
void fields(V& v, PostJobInfo& j) {
  namespace json = base::json;
  v.record("PostJobInfo", json::refuse_unknown);
  v("job_name", j.job_name);
  v("preset_name", j.preset_name);
  v("note", j.note, json::defaulted);
  v("material", j.material, json::defaulted);
  v("version", j.version, json::defaulted);
  v("process", j.process, json::defaulted);
  v("thickness_mm", j.thickness_mm, json::defaulted);
  v("cut_width_mm", j.cut_width_mm, json::defaulted);
  v("feed_mm_min", j.feed_mm_min, json::defaulted);
  v("pierce_delay_s", j.pierce_delay_s, json::defaulted);
  v("pierce_height_mm", j.pierce_height_mm, json::omit_default);
  v("cut_height_mm", j.cut_height_mm, json::omit_default);
  v("plunge_mm_min", j.plunge_mm_min, json::omit_default);
  v("thc_volts", j.thc_volts, json::omit_default);
  v("spindle_rpm", j.spindle_rpm, json::omit_default);
  v("tool_diameter_mm", j.tool_diameter_mm, json::omit_default);
  v("power_percent", j.power_percent, json::omit_default);
  v("amps", j.amps, json::defaulted);
  v("quality", j.quality, json::omit_default);
  v("sheet_w_mm", j.sheet_w_mm, json::defaulted);
  v("sheet_l_mm", j.sheet_l_mm, json::defaulted);
  v("sheet_number", j.sheet_number, json::omit_default);
}

}  // namespace torvane::core

// A job document of one part with one placed copy and one unplaced copy,
// never saved, on no stock item.
#pragma once

#include "app/forms/job_forms.hpp"
#include "base/uuid.hpp"

namespace torvane::app::forms::fixture {

inline JobDoc job_doc() {
  JobDoc doc;
  doc.id = *base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  doc.name = "Brackets";
  doc.preset.schema = 1;
  doc.preset.id = "mild-6";
  doc.preset.name = "Mild 6";
  doc.preset.material = "Mild steel";
  doc.preset.thickness_mm = 6;
  doc.preset.feed_mm_min = 2000;
  doc.preset.pierce_delay_s = 0.5;
  doc.preset.part_spacing_mm = 5;
  doc.preset.edge_margin_mm = 10;
  doc.sheet = geometry::Sheet{3000, 1500, std::nullopt, {}};
  const base::Uuid part = *base::read_uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  doc.part_ids = {part};
  doc.instances = {
      geometry::Instance{*base::read_uuid("c56a4180-65aa-42ec-a945-5fd21dec0538"), part,
                         geometry::Placement{250.5, 125.25, 90, false, 0}, true, false},
      geometry::Instance{*base::read_uuid("9b2f6f0e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"), part, std::nullopt, false, false}};
  doc.starts = {core::StartPoint{part, 1, {-12.5, 0.0625}}};
  return doc;
}

// The fixture job with a preset that passes the save's check.
inline JobDoc savable_job_doc() {
  JobDoc doc = job_doc();
  doc.preset.amps = 45;
  doc.preset.kerf_mm = 1.5;
  doc.preset.lead_in.length_mm = 4;
  return doc;
}

}  // namespace torvane::app::forms::fixture

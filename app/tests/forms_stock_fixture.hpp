// An inventory of one sheet without a reservation or a parent, one remnant
// cut from it and held for a job, and the cut record of the sheet that
// made the remnant.
#pragma once

#include "app/forms/stock_forms.hpp"
#include "base/uuid.hpp"

namespace torvane::app::forms::fixture {

inline core::Inventory stock_inventory() {
  const base::Uuid sheet = *base::read_uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  const base::Uuid remnant = *base::read_uuid("c56a4180-65aa-42ec-a945-5fd21dec0538");
  const base::Uuid job = *base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  const base::Timestamp made{1740824130, 0}, changed{1740910530, 125'000'000};
  core::Inventory inv;
  inv.next_sheet = 2;
  inv.next_remnant = 2;
  core::StockItem s;
  s.id = sheet;
  s.label = "S-0001";
  s.material = "Mild steel";
  s.thickness_mm = 6;
  s.w_mm = 3000;
  s.l_mm = 1500;
  s.location = "Rack 2";
  s.status = core::StockStatus::used;
  s.created = made;
  s.updated = changed;
  s.rev = 2;
  core::StockItem r = s;
  r.id = remnant;
  r.label = "R-0001";
  r.kind = core::StockKind::remnant;
  r.w_mm = 1200.5;
  r.status = core::StockStatus::in_stock;
  r.parent = sheet;
  r.reserved = core::Reservation{job, "Brackets", "sam@example.com", changed};
  r.rev = 1;
  inv.items = {s, r};
  core::CutRecord c;
  c.id = *base::read_uuid("9b2f6f0e-1c2d-4e5f-8a9b-0c1d2e3f4a5b");
  c.job_id = job;
  c.job_name = "Brackets";
  c.sheet_count = 1;
  c.stock = sheet;
  c.stock_label = "S-0001";
  c.preset_name = "Mild 6";
  c.material = "Mild steel";
  c.thickness_mm = 6;
  c.parts = {core::CutCount{"Bracket", 12}};
  c.remnants = {remnant};
  c.layout.shapes = {core::CutShape{"Bracket", {0, 0, 100, 0, 100, 50, 0, 50}}};
  c.layout.copies = {core::CutCopy{0, 250.5, 125.25, 90}};
  c.created = changed;
  c.updated = changed;
  c.rev = 1;
  inv.history = {c};
  return inv;
}

}  // namespace torvane::app::forms::fixture

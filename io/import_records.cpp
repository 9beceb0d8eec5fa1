// Import records: unit table, error texts, option makers and the fingerprint.
#include "io/import_records.hpp"

#include <openssl/evp.h>

#include <array>
#include <new>

#include <fmt/format.h>

namespace torvane::io {

namespace {

// A length in the file times mm_per_unit gives millimetres: 2 feet are 2 * 304.8 = 609.6 mm.
struct UnitRow {
  double mm_per_unit;
  std::string_view message_name;
};

// In the order of geometry::Units.
constexpr std::array<UnitRow, 10> unit_rows = {{
    {25.4, "inches"},
    {304.8, "feet"},
    {914.4, "yards"},
    {0.0254, "mils"},
    {0.0000254, "microinches"},
    {1.0, "millimeters"},
    {10.0, "centimeters"},
    {100.0, "decimeters"},
    {1000.0, "meters"},
    {0.001, "microns"},
}};

// The enumerator's value is the row index, so a unit added to or moved in geometry::Units needs
// the same change in unit_rows. The index is not checked here.
const UnitRow& unit_row(geometry::Units units) {
  return unit_rows[static_cast<std::size_t>(units)];
}

}  // namespace

double mm_per_unit(geometry::Units units) { return unit_row(units).mm_per_unit; }

std::string_view units_message_name(geometry::Units units) { return unit_row(units).message_name; }

std::string import_error_text(const ImportError& error) {
  // One overload per alternative of ImportError::value. std::visit needs them all, so a new kind
  // of error does not compile until it has its text here.
  struct Text {
    std::string operator()(const ImportError::Dxf& e) const {
      return fmt::format("this is not a DXF file Torvane can read ({})", e.error);
    }
    std::string operator()(const ImportError::DxfDamaged& e) const {
      return fmt::format("this DXF file is damaged: {}. Export it from CAD again.", e.detail);
    }
    std::string operator()(const ImportError::DxfReaderFailed&) const {
      return "Torvane's DXF reader failed on this file. Export it from CAD again.";
    }
    std::string operator()(const ImportError::Svg& e) const {
      return fmt::format("this is not an SVG file Torvane can read ({})", e.detail);
    }
    std::string operator()(const ImportError::Hpgl& e) const {
      return fmt::format("this is not an HPGL plot file Torvane can read: {}", e.detail);
    }
  };
  return std::visit(Text{}, error.value);
}

ImportOptions default_import_layers() {
  ImportOptions options;
  options.ignore_layers = {"DIM", "TEXT", "NOTES"};
  options.mark_layers = {"MARK", "ETCH"};
  options.classify_by_name = false;
  options.fallback_units = geometry::Units::in;
  return options;
}

ImportOptions import_layer_options_from_machine(const core::MachineProfile& machine) {
  ImportOptions options;
  options.ignore_layers = machine.ignore_layers;
  options.mark_layers = machine.mark_layers;
  // On other machines milled_layers stays empty and classify_by_name false, so layer_rule_for can
  // only answer Ignore, Mark or Cut there: a layer named POCKET_6 on neither list is cut.
  if (machine.process == core::Process::Mill) {
    options.milled_layers = milled_layer_rules(machine.milled_layers);
    options.classify_by_name = true;
  }
  options.fallback_units = geometry::Units::in;
  return options;
}

void hex_encode(std::string_view bytes, std::string& out) {
  static constexpr char digits[] = "0123456789abcdef";
  // Room for two digits per byte on top of what out already holds, as the digits are appended.
  out.reserve(out.size() + bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and b >> 4 no valid index. As
    // unsigned, 0xE9 gives digits[14] and digits[9], "e9".
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
}

void hex_encode(std::span<const std::byte> bytes, std::string& out) {
  hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
}

std::string file_fingerprint(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // The digest of bytes in memory fails only when OpenSSL cannot allocate.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  std::string out;
  // The array has room for the longest digest OpenSSL makes. EVP_Digest sets length to the 32
  // bytes SHA-256 fills, and only those are encoded, which gives 64 digits.
  hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), length), out);
  return out;
}

}  // namespace torvane::io

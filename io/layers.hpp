// Layer-name rules of the drawing import: whether a layer's geometry is cut,
// marked, ignored or milled as a feature, from the machine's layer lists and,
// on router machines, from the words of the layer's own name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/machine/machine.hpp"
#include "geometry/issue.hpp"
#include "geometry/part.hpp"

namespace torvane::io {

struct ImportOptions;

// The depth a feature layer's name or setting gives.
struct LayerDepth {
  // A bare number, in the drawing's own unit.
  struct InDrawingUnits {
    double value = 0.0;
    friend bool operator==(const InDrawingUnits&, const InDrawingUnits&) = default;
  };
  // A number with a unit word after it.
  struct WithUnit {
    double mm_per_unit = 1.0;
    double value = 0.0;
    friend bool operator==(const WithUnit&, const WithUnit&) = default;
  };
  // No depth: milled through.
  struct Through {
    friend bool operator==(const Through&, const Through&) = default;
  };
  std::variant<InDrawingUnits, WithUnit, Through> value = Through{};

  friend bool operator==(const LayerDepth&, const LayerDepth&) = default;
};

// What a layer's geometry is.
struct LayerRule {
  struct Cut {  // cut through as part outlines and holes
    friend bool operator==(const Cut&, const Cut&) = default;
  };
  struct Mark {  // marked on the part, not cut
    friend bool operator==(const Mark&, const Mark&) = default;
  };
  struct Ignore {  // dropped
    friend bool operator==(const Ignore&, const Ignore&) = default;
  };
  struct Feature {  // milled as a pocket, drill or engraving
    LayerDepth depth;
    // The name holds more after its keyword than a depth that could be read.
    bool has_unread_text = false;
    geometry::FeatureKind kind = geometry::FeatureKind::Pocket;
    friend bool operator==(const Feature&, const Feature&) = default;
  };
  std::variant<Cut, Mark, Ignore, Feature> value = Cut{};

  friend bool operator==(const LayerRule&, const LayerRule&) = default;
};

// One fixed feature layer of the import options, made from a machine's
// milled layer. Its depth is WithUnit or Through.
struct MilledLayerRule {
  std::string layer;
  geometry::FeatureKind kind = geometry::FeatureKind::Pocket;
  LayerDepth depth;

  friend bool operator==(const MilledLayerRule&, const MilledLayerRule&) = default;
};

// The rule for one layer name: the milled entries first, then the ignore
// list, the mark list, the name's own words (when classify_by_name), else Cut.
// List entries are compared with the whole name, ASCII case ignored.
LayerRule layer_rule_for(const ImportOptions& options, std::string_view layer);

// The name read as a feature layer (trimmed, lower-cased): none when it is
// not one.
std::optional<LayerRule::Feature> classify_layer_name(std::string_view layer);

// True when the name is not a feature layer but begins like one ("pocket",
// "drill" or "engrav" after trimming and lower-casing).
bool starts_like_milled_layer(std::string_view layer);

// One rule per machine milled layer, in order; a depth in millimetres or
// Through when the layer has none.
std::vector<MilledLayerRule> milled_layer_rules(const std::vector<core::MilledLayer>& layers);

// The text without leading and trailing "_", "-" and blanks.
std::string_view trim_unit_separators(std::string_view text);

// The warning for a layer that starts like a milled layer but is cut.
// `layer` is the name as written in the file.
geometry::Issue milled_layer_warning(std::string_view layer);

// The layer rule lookup bound to one set of options, handed to the block
// expansion. It keeps a reference: the options must outlive it.
class LayerRuleLookup {
 public:
  explicit LayerRuleLookup(const ImportOptions& options) : options_(&options) {}
  LayerRule operator()(std::string_view layer) const { return layer_rule_for(*options_, layer); }

 private:
  const ImportOptions* options_;
};

}  // namespace torvane::io

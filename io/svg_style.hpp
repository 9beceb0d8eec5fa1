// The style declarations of an SVG drawing: `style` attribute text and
// simple `<style>` sheets whose rules select by element type, class or id
// (or a compound of these), indexed so that matching stays quick on large
// drawings. Rules with any other selector, and every @-rule (@import
// included: nothing outside the document is ever read), are left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torvane::io {

// One property: value. Names lower-cased, values trimmed, "!important"
// dropped.
struct SvgDeclaration {
  std::string name;
  std::string value;
};

// The declarations of a `style` attribute or of one rule body, in order.
std::vector<SvgDeclaration> parse_svg_declarations(std::string_view text);

class SvgStyleSheet {
 public:
  // Adds the rules of one `<style>` element's text, after those added before.
  void add(std::string_view css);

  // The declarations that apply to an element, lowest precedence first
  // (by specificity, then by order of the rules).
  std::vector<const SvgDeclaration*> matching(std::string_view type, std::string_view id,
                                              std::string_view class_attr) const;

  bool empty() const { return rules_.empty(); }

 private:
  struct Rule {
    std::string type;                  // empty or "*": any element
    std::string id;                    // empty: any
    std::vector<std::string> classes;  // all must be present
    int specificity = 0;
    std::size_t order = 0;
    std::size_t declarations = 0;      // index into declarations_
  };
  void index(std::size_t rule);

  std::vector<Rule> rules_;
  std::vector<std::vector<SvgDeclaration>> declarations_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_id_, by_class_, by_type_;
  std::vector<std::size_t> universal_;
};

}  // namespace torvane::io

// The plain XML pass of the SVG reader, with a small namespace prefix
// resolver over the xmlns:* declarations in scope.
#include "io/svg_labels.hpp"

#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace torvane::io {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view prefix_of(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
}

// The bindings of namespace prefixes in scope, innermost last per prefix.
class PrefixScope {
 public:
  // Binds the element's xmlns:* declarations; returns how many it bound.
  std::size_t enter(const pugi::xml_node& n) {
    // Only prefixed declarations are bound. A plain xmlns does not matter here, since in XML it
    // does not apply to attributes, and attributes are all that is looked up.
    std::size_t bound = 0;
    for (const pugi::xml_attribute a : n.attributes()) {
      const std::string_view name = a.name();
      if (name.starts_with("xmlns:") && name.size() > 6) {
        const std::string_view prefix = name.substr(6);
        // Pushed on top of any outer binding of the same prefix, which is hidden until leave pops
        // this one. Keys and values are views into the parsed document, which must outlive the
        // scope.
        bindings_[prefix].push_back(a.value());
        order_.push_back(prefix);
        ++bound;
      }
    }
    return bound;
  }
  // Takes the count enter returned for the same element. Elements must be left in the reverse
  // order of entering, because order_ only tells which prefixes were bound last.
  void leave(std::size_t bound) {
    for (; bound > 0; --bound) {
      auto it = bindings_.find(order_.back());
      it->second.pop_back();
      // An emptied list is removed, so uri can call back() on whatever it finds.
      if (it->second.empty()) bindings_.erase(it);
      order_.pop_back();
    }
  }
  std::string_view uri(std::string_view prefix) const {
    const auto it = bindings_.find(prefix);
    return it == bindings_.end() ? std::string_view{} : it->second.back();
  }

 private:
  std::unordered_map<std::string_view, std::vector<std::string_view>> bindings_;
  std::vector<std::string_view> order_;
};

}  // namespace

bool svg_size_is_physical(std::string_view v) {
  while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
  // Only the ending is tested, not the number before it: " 210mm " is physical, while "800px",
  // "100%" and "210MM" are not.
  if (v.size() < 2) return false;
  const std::string_view unit = v.substr(v.size() - 2);
  return unit == "mm" || unit == "cm" || unit == "in" || unit == "pt" || unit == "pc";
}

std::optional<SvgLabels> read_svg_labels(std::string_view bytes) {
  if (!base::is_valid_utf8(bytes)) return std::nullopt;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  pugi::xml_document doc;
  // By default pugixml drops the document type declaration. parse_doctype keeps it as a node,
  // without which the loop below would find nothing to refuse.
  if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype,
                       pugi::encoding_utf8)) {
    return std::nullopt;
  }
  for (const pugi::xml_node n : doc.children()) {
    if (n.type() == pugi::node_doctype) return std::nullopt;
  }
  const pugi::xml_node root = doc.document_element();
  if (!root) return std::nullopt;

  SvgLabels out;
  // The first attribute with that local name counts, whatever its prefix.
  const auto root_size = [&](std::string_view which) -> std::optional<std::string_view> {
    for (const pugi::xml_attribute a : root.attributes()) {
      if (local_name(a.name()) == which) return std::string_view(a.value());
    }
    return std::nullopt;
  };
  const auto width = root_size("width"), height = root_size("height");
  // One side is enough: a width of "210mm" with a height of "100%" sets pixel_units.
  out.pixel_units = !width || !height || !svg_size_is_physical(*width) || !svg_size_is_physical(*height);

  // Document order without recursion: an element is entered when popped and
  // left after its children.
  struct Item {
    pugi::xml_node node;
    std::size_t bound;  // prefixes bound on entry; unused until left
    bool leave;
  };
  PrefixScope scope;
  std::vector<Item> stack{{root, 0, false}};
  while (!stack.empty()) {
    // Copied, not referenced: the pop ends the element's life, and the pushes below may move the
    // stack.
    Item item = stack.back();
    stack.pop_back();
    if (item.leave) {
      scope.leave(item.bound);
      continue;
    }
    const pugi::xml_node n = item.node;
    // Comes before the attributes are read, so a prefix declared on this very element already
    // resolves.
    const std::size_t bound = scope.enter(n);
    if (local_name(n.name()) == "text") ++out.text_count;
    std::optional<std::string_view> id, label;
    for (const pugi::xml_attribute a : n.attributes()) {
      const std::string_view name = a.name();
      if (!id && local_name(name) == "id") id = a.value();
      // The namespace decides, not the spelling of the prefix: with xmlns:ink bound to the
      // Inkscape URI, ink:label counts, and a label without a prefix does not.
      if (!label && local_name(name) == "label" && !prefix_of(name).empty() &&
          scope.uri(prefix_of(name)) == inkscape_namespace_uri) {
        label = a.value();
      }
    }
    if (id && label) out.labels[std::string(*id)] = std::string(*label);
    // Pushed before the children and so popped after all of them, which keeps this element's
    // prefixes in scope for its whole subtree.
    stack.push_back({n, bound, true});
    // Last child first, so that the first child is popped first. Document order matters for
    // labels, where a later element with the same id replaces the earlier label.
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back({c, 0, false});
    }
  }
  return out;
}

}  // namespace torvane::io

// The SVG resolver: pugixml reads the XML, this module resolves styles,
// references, shapes and transforms into the tree the SVG reader walks.
#include "io/svg_tree.hpp"

#include <cmath>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/utf8.hpp"
#include "io/svg_style.hpp"

namespace torvane::io {

namespace {

// Parses SVG bytes and resolves them into a tree of groups, paths, images and text with styles,
// references and transforms worked out. A first pass over the whole document collects ids and
// style sheets, because a reference or a rule may concern elements that come earlier or later. A
// recursive second pass then hands a context of matrix, paint, visibility and viewport down from
// parent to child, and turns basic shapes into path segments. Limits on depth and element count
// hold across repeated references, and the first error recorded stops the walk and becomes the
// result.
constexpr std::string_view too_deep = "SVG data parsing failed cause elements nested too deep";
constexpr std::string_view too_many = "the maximum number of SVG elements has been reached";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}

// Changes ASCII letters only, so the result doesn't depend on the locale and other UTF-8 bytes
// pass through.
std::string lower(std::string_view t) {
  std::string out(t);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The element's name without an "svg:" prefix; empty for names in any other
// prefix, which are not drawn.
std::string_view element_name(const pugi::xml_node& n) {
  const std::string_view s = n.name();
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return s;
  if (s.substr(0, colon) != "svg") return {};
  return s.substr(colon + 1);
}

// Matrices are combined in double and rounded once, when a path is stored, so rounding doesn't
// build up with nesting.
SvgTransform to_float(const SvgMatrix& m) {
  return {static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
          static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
}

// What an element inherits and what sizes its percentages.
struct Context {
  // Takes the element's own coordinates to the pixels of the drawing.
  SvgMatrix m;
  bool fill_none = false;  // the default fill is black
  bool stroke_none = true;
  bool visible = true;
  // Base for percentages in x; run() replaces the 100 before any element is resolved.
  double viewport_w = 100.0;
  double viewport_h = 100.0;

  double diagonal() const {
    // For lengths that are neither horizontal nor vertical, such as a circle's radius. A viewport
    // of 300 by 400 gives the square root of 125000, about 353.6.
    return std::sqrt((viewport_w * viewport_w + viewport_h * viewport_h) / 2.0);
  }
};

// The style properties the resolver needs, as specified on one element
// (null when not given there).
struct Specified {
  // Borrowed text: it belongs to the XML document, the style sheet or the parsed `style`
  // attribute, which must outlive this record.
  const char* fill = nullptr;
  const char* stroke = nullptr;
  const char* visibility = nullptr;
  const char* display = nullptr;
};

// Serves one document and one call of run(), since the count, ids and sheets are never reset.
class Resolver {
 public:
  explicit Resolver(const pugi::xml_document& doc) : doc_(doc) {}

  expected<SvgTree, std::string> run();

 private:
  bool prepare(const pugi::xml_node& root);
  // Cascade of one element onto the inherited context; false for display:none.
  bool cascade(const pugi::xml_node& n, std::string_view name, Context& ctx);
  void element(const pugi::xml_node& n, const Context& parent, std::vector<SvgNode>& out,
               std::size_t depth);
  void children(const pugi::xml_node& n, const Context& ctx, std::vector<SvgNode>& out,
                std::size_t depth);
  void use(const pugi::xml_node& n, const Context& ctx, std::vector<SvgNode>& out, std::size_t depth);
  std::vector<SvgSegment> shape(const pugi::xml_node& n, std::string_view name, const Context& ctx) const;
  double length(const pugi::xml_node& n, const char* attr, double percent_base, double fallback) const;

  bool failed() const { return !error_.empty(); }
  void fail(std::string_view message) {
    // Keeps the first message, so a later failure can't hide the original cause.
    if (error_.empty()) error_ = std::string(message);
  }

  // Held by reference, and the keys of ids_ are views into its text, so the document must outlive
  // the resolver.
  const pugi::xml_document& doc_;
  std::string error_;
  // Grows with every copy a `use` makes, not just with the elements written in the file, so nested
  // references can't multiply without bound.
  std::size_t count_ = 0;
  std::unordered_map<std::string_view, pugi::xml_node> ids_;
  SvgStyleSheet sheet_;
  // Container elements on the path being resolved; a `use` of one of them
  // would repeat itself without end.
  std::unordered_set<const void*> active_;
};

// Visits every element of the document without recursion: builds the id map
// (the first element with an id keeps it), gathers the style sheets and
// refuses nesting past the limit.
bool Resolver::prepare(const pugi::xml_node& root) {
  pugi::xml_node n = root;
  // The root is level 1, which agrees with the depth that run() hands to children().
  std::size_t depth = 1;
  while (n) {
    if (n.type() == pugi::node_element) {
      if (depth > svg_max_depth) {
        fail(too_deep);
        return false;
      }
      if (const pugi::xml_attribute id = n.attribute("id"); id && *id.value() != '\0') {
        ids_.try_emplace(std::string_view(id.value()), n);
      }
      if (element_name(n) == "style") {
        const std::string_view type = trim(n.attribute("type").value());
        if (type.empty() || type == "text/css") {
          std::string css;
          // The sheet's text may be split between plain text and CDATA nodes, so both kinds are
          // joined before parsing. Style elements are not descended into.
          for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) css += c.value();
          }
          sheet_.add(css);
        }
      } else if (n.first_child()) {
        n = n.first_child();
        ++depth;
        continue;
      }
    }
    // Climbs until a node has a next sibling, lowering the depth for each level left. Stopping at
    // the root keeps the walk out of whatever follows it in the document.
    while (n && !n.next_sibling() && n != root) {
      n = n.parent();
      --depth;
    }
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return true;
}

// Values are taken from the attributes first, then the style sheet, then the `style` attribute,
// each overriding the one before. Only after that is the inherited context changed.
bool Resolver::cascade(const pugi::xml_node& n, std::string_view name, Context& ctx) {
  Specified s;
  // Null means not given, which differs from an empty value: a given one replaces what came before
  // it.
  s.fill = n.attribute("fill") ? n.attribute("fill").value() : nullptr;
  s.stroke = n.attribute("stroke") ? n.attribute("stroke").value() : nullptr;
  s.visibility = n.attribute("visibility") ? n.attribute("visibility").value() : nullptr;
  s.display = n.attribute("display") ? n.attribute("display").value() : nullptr;
  const auto apply = [&](const std::string& prop, const std::string& value) {
    if (prop == "fill") s.fill = value.c_str();
    if (prop == "stroke") s.stroke = value.c_str();
    if (prop == "visibility") s.visibility = value.c_str();
    if (prop == "display") s.display = value.c_str();
  };
  // Declared out here because `s` keeps pointers into its strings until the end of the method.
  std::vector<SvgDeclaration> inline_decls;
  if (!sheet_.empty()) {
    for (const SvgDeclaration* d : sheet_.matching(name, n.attribute("id").value(), n.attribute("class").value())) {
      apply(d->name, d->value);
    }
  }
  if (const pugi::xml_attribute style = n.attribute("style"); style) {
    inline_decls = parse_svg_declarations(style.value());
    for (const auto& d : inline_decls) apply(d.name, d.value);
  }
  // Case and surrounding blanks don't matter. Display is not stored in the context, since the
  // caller drops the whole subtree.
  if (s.display && lower(trim(s.display)) == "none") return false;
  const auto paint = [](const char* value, bool& none) {
    if (!value) return;
    const std::string v = lower(trim(value));
    // Leaves the flag as inherited. Any other value counts as paint unless it is "none", so
    // colours need no parsing.
    if (v.empty() || v == "inherit") return;
    none = v == "none";
  };
  paint(s.fill, ctx.fill_none);
  paint(s.stroke, ctx.stroke_none);
  if (s.visibility) {
    const std::string v = lower(trim(s.visibility));
    // A hidden group is still walked, so a child that says "visible" shows again. Unknown values
    // keep the inherited state.
    if (v == "visible") ctx.visible = true;
    if (v == "hidden" || v == "collapse") ctx.visible = false;
  }
  return true;
}

double Resolver::length(const pugi::xml_node& n, const char* attr, double percent_base,
                        double fallback) const {
  const pugi::xml_attribute a = n.attribute(attr);
  // Missing and unreadable values are treated alike. Callers pass -1 as the fallback where they
  // must tell a missing radius from a zero one.
  if (!a) return fallback;
  const auto l = parse_svg_length(a.value());
  if (!l) return fallback;
  return svg_length_to_user(*l, percent_base);
}

std::vector<SvgSegment> Resolver::shape(const pugi::xml_node& n, std::string_view name,
                                        const Context& ctx) const {
  std::vector<SvgSegment> seg;
  const auto pt = [](double x, double y) { return SvgPoint{static_cast<float>(x), static_cast<float>(y)}; };
  const auto move = [&](double x, double y) { seg.push_back({SvgSegmentKind::MoveTo, {pt(x, y)}}); };
  const auto line = [&](double x, double y) { seg.push_back({SvgSegmentKind::LineTo, {pt(x, y)}}); };
  const auto close = [&] { seg.push_back({SvgSegmentKind::Close, {}}); };
  const double vw = ctx.viewport_w, vh = ctx.viewport_h, diag = ctx.diagonal();
  // Path data is the one case passed straight to its parser; the other shapes are built below from
  // their attributes.
  if (name == "path") return parse_svg_path_data(n.attribute("d").value());
  if (name == "rect") {
    const double x = length(n, "x", vw, 0.0), y = length(n, "y", vh, 0.0);
    const double w = length(n, "width", vw, 0.0), h = length(n, "height", vh, 0.0);
    // Written as a negated test so that NaN is refused too. The sum is not finite as soon as one
    // of its terms isn't.
    if (!(w > 0.0 && h > 0.0) || !std::isfinite(x + y + w + h)) return seg;
    double rx = length(n, "rx", vw, -1.0), ry = length(n, "ry", vh, -1.0);
    // A missing radius takes the other's value. If both are missing they stay at -1, the clamp
    // below makes them 0, and the corners are square.
    if (rx < 0.0) rx = ry;
    if (ry < 0.0) ry = rx;
    // A radius can't pass half the side: a width of 10 with rx 8 gives 5. The top and bottom then
    // have no straight part, so their lines are skipped.
    rx = std::fmin(std::fmax(rx, 0.0), w / 2.0);
    ry = std::fmin(std::fmax(ry, 0.0), h / 2.0);
    if (!(rx > 0.0 && ry > 0.0)) {
      move(x, y);
      line(x + w, y);
      line(x + w, y + h);
      line(x, y + h);
      close();
      return seg;
    }
    // Clockwise on screen, each corner a quarter ellipse; sides of no length
    // are left out.
    move(x + rx, y);
    if (x + w - rx > x + rx) line(x + w - rx, y);
    append_svg_arc(seg, x + w - rx, y, rx, ry, 0.0, false, true, x + w, y + ry);
    if (y + h - ry > y + ry) line(x + w, y + h - ry);
    append_svg_arc(seg, x + w, y + h - ry, rx, ry, 0.0, false, true, x + w - rx, y + h);
    if (x + w - rx > x + rx) line(x + rx, y + h);
    append_svg_arc(seg, x + rx, y + h, rx, ry, 0.0, false, true, x, y + h - ry);
    if (y + h - ry > y + ry) line(x, y + ry);
    append_svg_arc(seg, x, y + ry, rx, ry, 0.0, false, true, x + rx, y);
    close();
    return seg;
  }
  if (name == "circle" || name == "ellipse") {
    const double cx = length(n, "cx", vw, 0.0), cy = length(n, "cy", vh, 0.0);
    double rx = 0.0, ry = 0.0;
    if (name == "circle") {
      // A percentage here refers to the viewport's diagonal measure, not to its width or height.
      rx = ry = length(n, "r", diag, 0.0);
    } else {
      rx = length(n, "rx", vw, -1.0);
      ry = length(n, "ry", vh, -1.0);
      if (rx < 0.0) rx = ry;
      if (ry < 0.0) ry = rx;
    }
    if (!(rx > 0.0 && ry > 0.0) || !std::isfinite(cx + cy + rx + ry)) return seg;
    // Starts at the rightmost point and goes round in four quarter arcs. Each arc must begin where
    // the last one ended, as its start is passed in separately.
    move(cx + rx, cy);
    append_svg_arc(seg, cx + rx, cy, rx, ry, 0.0, false, true, cx, cy + ry);
    append_svg_arc(seg, cx, cy + ry, rx, ry, 0.0, false, true, cx - rx, cy);
    append_svg_arc(seg, cx - rx, cy, rx, ry, 0.0, false, true, cx, cy - ry);
    append_svg_arc(seg, cx, cy - ry, rx, ry, 0.0, false, true, cx + rx, cy);
    close();
    return seg;
  }
  if (name == "line") {
    move(length(n, "x1", vw, 0.0), length(n, "y1", vh, 0.0));
    line(length(n, "x2", vw, 0.0), length(n, "y2", vh, 0.0));
    return seg;
  }
  if (name == "polyline" || name == "polygon") {
    const std::vector<double> v = parse_svg_number_list(n.attribute("points").value());
    // Coordinates are taken in pairs and an odd one at the end is dropped: five numbers give two
    // points.
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
      if (i == 0) {
        move(v[0], v[1]);
      } else {
        line(v[i], v[i + 1]);
      }
    }
    if (!seg.empty() && name == "polygon") close();
    return seg;
  }
  return seg;
}

void Resolver::children(const pugi::xml_node& n, const Context& ctx, std::vector<SvgNode>& out,
                        std::size_t depth) {
  // Testing for failure here ends the loops at every level once a limit has been hit.
  for (pugi::xml_node c = n.first_child(); c && !failed(); c = c.next_sibling()) {
    if (c.type() == pugi::node_element) element(c, ctx, out, depth + 1);
  }
}

// Symbol is not in the list, so one met in the normal walk is dropped; use() handles it
// separately.
bool is_drawn(std::string_view name) {
  static constexpr std::string_view drawn[] = {"svg",    "g",       "a",        "switch", "use",
                                               "path",   "rect",    "circle",   "ellipse", "line",
                                               "polyline", "polygon", "image",  "text"};
  for (const auto d : drawn) {
    if (name == d) return true;
  }
  return false;
}

void Resolver::element(const pugi::xml_node& n, const Context& parent, std::vector<SvgNode>& out,
                       std::size_t depth) {
  if (failed()) return;
  if (depth > svg_max_depth) {
    fail(too_deep);
    return;
  }
  const std::string_view name = element_name(n);
  if (!is_drawn(name)) return;  // defs, clipPath, mask, pattern, marker, symbol, style, ...
  // Counted before the style is looked at, so elements with display:none use up the limit as well.
  if (++count_ > svg_max_elements) {
    fail(too_many);
    return;
  }
  // A copy, so what this element changes reaches its children but not its siblings.
  Context ctx = parent;
  if (!cascade(n, name, ctx)) return;  // display:none drops the subtree
  if (name != "svg") {
    if (const pugi::xml_attribute t = n.attribute("transform"); t) {
      // The inherited matrix comes first and the element's own second; swapping them would give
      // another result. A transform that can't be parsed leaves the inherited matrix in force.
      if (const auto m = parse_svg_transform(t.value())) ctx.m = svg_multiply(ctx.m, *m);
    }
  }
  if (name == "use") {
    use(n, ctx, out, depth);
    return;
  }
  if (name == "image") {
    out.push_back({SvgImage{}});
    return;
  }
  if (name == "text") {
    // The reader's walk passes over these nodes; its text count comes from the separate label
    // pass.
    out.push_back({SvgText{}});
    return;
  }
  if (name == "g" || name == "a" || name == "switch" || name == "svg") {
    if (name == "svg") {
      // Position and size are measured against the parent's viewport, because this element's own
      // is what they define. A missing width or height takes the parent's in full.
      const double x = length(n, "x", parent.viewport_w, 0.0);
      const double y = length(n, "y", parent.viewport_h, 0.0);
      const double w = length(n, "width", parent.viewport_w, parent.viewport_w);
      const double h = length(n, "height", parent.viewport_h, parent.viewport_h);
      if (!(w > 0.0 && h > 0.0)) return;
      ctx.m = svg_multiply(ctx.m, svg_translate(x, y));
      ctx.viewport_w = w;
      ctx.viewport_h = h;
      // Inside, percentages refer to the viewBox: with width 200 and viewBox "0 0 100 50", a child
      // width of 50% is 50 units, not 100.
      if (const auto vb = parse_svg_view_box(n.attribute("viewBox").value())) {
        ctx.m = svg_multiply(ctx.m, svg_view_box_matrix(*vb, n.attribute("preserveAspectRatio").value(), w, h));
        ctx.viewport_w = vb->width;
        ctx.viewport_h = vb->height;
      }
    }
    SvgGroup group;
    group.id = n.attribute("id").value();
    // Marks this container for as long as its children are resolved, which is how use() notices a
    // reference to an enclosing element.
    active_.insert(n.internal_object());
    if (name == "switch") {
      // Takes the first child of a drawable kind and stops, even if that child turns out to draw
      // nothing. Conditions on the children are not evaluated.
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && is_drawn(element_name(c))) {
          element(c, ctx, group.children, depth + 1);
          break;
        }
      }
    } else {
      children(n, ctx, group.children, depth);
    }
    active_.erase(n.internal_object());
    out.push_back({std::move(group)});
    return;
  }
  SvgPath path;
  // Either fill or stroke is enough. A path that isn't visible is still stored with the flag off,
  // and the reader counts it.
  path.visible = (!ctx.fill_none || !ctx.stroke_none) && ctx.visible;
  path.transform = to_float(ctx.m);
  path.segments = shape(n, name, ctx);
  // Shapes without segments, such as a rect of zero width, leave no node behind.
  if (!path.segments.empty()) out.push_back({std::move(path)});
}

void Resolver::use(const pugi::xml_node& n, const Context& ctx_in, std::vector<SvgNode>& out,
                   std::size_t depth) {
  // href wins over xlink:href; only "#id" within this document is followed.
  std::string_view ref = trim(n.attribute("href").value());
  if (ref.empty()) ref = trim(n.attribute("xlink:href").value());
  // The length test refuses a bare "#", which names no id.
  if (ref.size() < 2 || ref.front() != '#') return;
  const auto it = ids_.find(ref.substr(1));
  if (it == ids_.end()) return;
  const pugi::xml_node target = it->second;
  if (active_.contains(target.internal_object())) return;  // a cycle: skipped
  // The offset is added inside the transform that element() has already applied for the `use`.
  Context ctx = ctx_in;
  ctx.m = svg_multiply(ctx.m, svg_translate(length(n, "x", ctx.viewport_w, 0.0),
                                            length(n, "y", ctx.viewport_h, 0.0)));
  SvgGroup group;
  group.id = n.attribute("id").value();
  // Both ends of the reference are marked, so neither a loop through this `use` nor one through
  // its target can come round again.
  active_.insert(n.internal_object());
  active_.insert(target.internal_object());
  if (element_name(target) == "symbol") {
    // A symbol is drawn only through a use: as a viewport sized by the use.
    if (depth + 1 > svg_max_depth) {
      fail(too_deep);
    } else if (++count_ > svg_max_elements) {
      fail(too_many);
    } else {
      Context sym = ctx;
      // The symbol inherits from the `use`, not from where it stands in the file. With
      // display:none its group stays empty.
      if (cascade(target, "symbol", sym)) {
        const double w = length(n, "width", ctx.viewport_w, ctx.viewport_w);
        const double h = length(n, "height", ctx.viewport_h, ctx.viewport_h);
        if (w > 0.0 && h > 0.0) {
          sym.viewport_w = w;
          sym.viewport_h = h;
          if (const auto vb = parse_svg_view_box(target.attribute("viewBox").value())) {
            sym.m = svg_multiply(sym.m, svg_view_box_matrix(*vb, target.attribute("preserveAspectRatio").value(), w, h));
            sym.viewport_w = vb->width;
            sym.viewport_h = vb->height;
          }
          SvgGroup inner;
          // The symbol's id becomes a group inside that of the `use`, so the reader sees both as
          // layer names, the symbol's innermost.
          inner.id = target.attribute("id").value();
          children(target, sym, inner.children, depth + 1);
          group.children.push_back({std::move(inner)});
        }
      }
    }
  } else {
    // Passing the context of the `use` gives the target that element's styles and position instead
    // of those of its own parents.
    element(target, ctx, group.children, depth + 1);
  }
  active_.erase(target.internal_object());
  active_.erase(n.internal_object());
  out.push_back({std::move(group)});
}

expected<SvgTree, std::string> Resolver::run() {
  const pugi::xml_node root = doc_.document_element();
  // Also catches a document with no root element, whose name is empty.
  if (element_name(root) != "svg") {
    return unexpected(std::string("SVG data parsing failed cause the root element is not svg"));
  }
  if (!prepare(root)) return unexpected(error_);

  const auto vb = parse_svg_view_box(root.attribute("viewBox").value());
  // A missing or unreadable size falls back to the viewBox, or to 100 without one. A percentage is
  // taken of the same base: 50% with a viewBox 200 wide gives 100 pixels.
  const auto size = [&](const char* attr, double box) {
    const auto l = parse_svg_length(root.attribute(attr).value());
    const double base = vb ? box : 100.0;
    if (!l) return base;
    if (l->unit == SvgUnit::Percent) return base * l->value / 100.0;
    return svg_length_to_user(*l, base);
  };
  SvgTree tree;
  tree.width_px = size("width", vb ? vb->width : 0.0);
  tree.height_px = size("height", vb ? vb->height : 0.0);
  // Zero, negative, infinite and NaN sizes all stop here, before the viewBox matrix is computed
  // from them.
  if (!(std::isfinite(tree.width_px) && tree.width_px > 0.0 && std::isfinite(tree.height_px) &&
        tree.height_px > 0.0)) {
    return unexpected(std::string("SVG has an invalid size"));
  }
  Context ctx;
  ctx.viewport_w = tree.width_px;
  ctx.viewport_h = tree.height_px;
  if (vb) {
    ctx.m = svg_view_box_matrix(*vb, root.attribute("preserveAspectRatio").value(), tree.width_px,
                                tree.height_px);
    ctx.viewport_w = vb->width;
    ctx.viewport_h = vb->height;
  }
  // The root doesn't go through element(), so it is counted by hand.
  ++count_;
  tree.root.id = root.attribute("id").value();
  // A root with display:none gives a tree without children, not an error.
  if (cascade(root, "svg", ctx)) {
    active_.insert(root.internal_object());
    children(root, ctx, tree.root.children, 1);
  }
  // children() returns nothing, so a limit hit anywhere below shows up here, and the partial tree
  // is dropped.
  if (failed()) return unexpected(error_);
  return tree;
}

}  // namespace

expected<SvgTree, std::string> parse_svg_tree(std::string_view bytes) {
  // These two bytes open gzip data. They are tested first because 0x8B here is not valid UTF-8,
  // and the encoding message would hide the real cause.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
      static_cast<unsigned char>(bytes[1]) == 0x8B) {
    return unexpected(std::string(
        "it is compressed SVG (SVGZ), which Torvane can't decode; save it as plain SVG"));
  }
  if (!base::is_valid_utf8(bytes)) {
    return unexpected(std::string("provided data has not an UTF-8 encoding"));
  }
  // The byte order mark is removed once the text is known to be UTF-8; it is not part of the XML.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  pugi::xml_document doc;
  // The encoding is fixed to UTF-8, which was checked above, so pugixml does not guess it from the
  // bytes.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    return unexpected(std::string("SVG data parsing failed cause ") + parsed.description());
  }
  Resolver resolver(doc);
  return resolver.run();
}

}  // namespace torvane::io

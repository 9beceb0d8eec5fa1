// Style declarations and simple style sheets of SVG.
#include "io/svg_style.hpp"

#include <algorithm>

namespace torvane::io {

namespace {

// Turns CSS text into declarations and answers which of them apply to an element. A sheet's text
// loses its comments, is cut into rules, and each accepted selector becomes a rule filed under a
// single lookup key; selectors of one rule share one list of declarations. Matching gathers
// candidates by id, class and type, checks them in full, and orders them so that a caller applying
// them in turn ends with the strongest. Sheets must be added in document order, because rule order
// settles ties.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the same characters, so it lives no longer than the text passed in;
// blank text gives an empty view.
std::string_view trim(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}

bool is_name_char(char c) {
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters, so accented names stay whole. The
  // cast is needed because plain char may be signed.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::string without_comments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (std::size_t i = 0; i < css.size();) {
    if (css.compare(i, 2, "/*") == 0) {
      const std::size_t end = css.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 2;
      out.push_back(' ');
    } else {
      out.push_back(css[i++]);
    }
  }
  return out;
}

// Splits "a b" class attribute text into its names.
template <class F>
void for_each_class(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // The test drops the empty name that trailing white space would otherwise give.
    if (i > start) f(text.substr(start, i - start));
  }
}

}  // namespace

std::vector<SvgDeclaration> parse_svg_declarations(std::string_view text) {
  std::vector<SvgDeclaration> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(';', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view decl = text.substr(i, end - i);
    // After the last declaration this lies one past the end, which ends the loop.
    i = end + 1;
    const std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(decl.substr(0, colon));
    std::string_view value = trim(decl.substr(colon + 1));
    if (name.empty()) continue;
    // "Fill: #F00 !important" gives the name "fill" and the value "#F00"; the value keeps its
    // case.
    if (const std::size_t bang = value.find('!'); bang != std::string_view::npos) {
      value = trim(value.substr(0, bang));
    }
    SvgDeclaration d;
    d.name.reserve(name.size());
    for (char c : name) d.name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    d.value = std::string(value);
    out.push_back(std::move(d));
  }
  return out;
}

void SvgStyleSheet::add(std::string_view text) {
  // The views below point into this local copy, so everything a rule keeps is copied into strings
  // of its own.
  const std::string css = without_comments(text);
  const std::string_view s = css;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size()) break;
    if (s[i] == '@') {
      // An @-rule ends at its ';' or with its block, whichever comes first.
      const std::size_t semi = s.find(';', i);
      const std::size_t brace = s.find('{', i);
      // In "@import url(x); .a{fill:none}" the semicolon comes first, so skipping ends there and
      // .a is still read.
      if (brace == std::string_view::npos || (semi != std::string_view::npos && semi < brace)) {
        i = semi == std::string_view::npos ? s.size() : semi + 1;
        continue;
      }
      // Counting braces skips a block together with the rules nested in it, as in @media. If it
      // never closes, the index ends past the text and reading stops.
      int depth = 0;
      std::size_t j = brace;
      for (; j < s.size(); ++j) {
        if (s[j] == '{') ++depth;
        if (s[j] == '}' && --depth == 0) break;
      }
      i = j + 1;
      continue;
    }
    const std::size_t open = s.find('{', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = s.find('}', open);
    const std::string_view selectors = s.substr(i, open - i);
    // A body without its closing brace runs to the end of the text.
    const std::string_view body =
        s.substr(open + 1, (close == std::string_view::npos ? s.size() : close) - open - 1);
    i = close == std::string_view::npos ? s.size() : close + 1;

    std::size_t decl_index = declarations_.size();
    bool any = false;
    std::size_t k = 0;
    // The bound includes the end position so that empty text after a last comma is still visited,
    // then skipped as an empty selector.
    while (k <= selectors.size()) {
      std::size_t comma = selectors.find(',', k);
      if (comma == std::string_view::npos) comma = selectors.size();
      const std::string_view sel = trim(selectors.substr(k, comma - k));
      k = comma + 1;
      if (sel.empty()) continue;
      Rule rule;
      bool ok = true;
      std::size_t p = 0;
      const auto name_at = [&](std::size_t from) {
        std::size_t q = from;
        while (q < sel.size() && is_name_char(sel[q])) ++q;
        return q;
      };
      // The type stays empty, which matches any element, and adds nothing to the specificity.
      if (sel[0] == '*') {
        p = 1;
      } else if (is_name_char(sel[0])) {
        p = name_at(0);
        rule.type = std::string(sel.substr(0, p));
        // A type adds 1, a class 10 and an id 100, so "path.cut#a" comes to 111.
        rule.specificity += 1;
      }
      while (ok && p < sel.size()) {
        const char c = sel[p];
        const std::size_t q = name_at(p + 1);
        // A space, '>', ':' or '[' ends up here, so "g path" is refused, as is a dot or hash with
        // no name after it.
        if ((c != '.' && c != '#') || q == p + 1) {
          ok = false;
          break;
        }
        const std::string_view name = sel.substr(p + 1, q - p - 1);
        if (c == '.') {
          rule.classes.emplace_back(name);
          rule.specificity += 10;
        } else {
          if (!rule.id.empty()) ok = false;
          rule.id = std::string(name);
          rule.specificity += 100;
        }
        p = q;
      }
      // Drops this selector alone; the others in the list still become rules.
      if (!ok) continue;
      // The body is parsed once, for the first accepted selector, so decl_index is a valid index
      // whenever a rule stores it.
      if (!any) {
        declarations_.push_back(parse_svg_declarations(body));
        any = true;
      }
      rule.order = rules_.size();
      rule.declarations = decl_index;
      rules_.push_back(std::move(rule));
      index(rules_.size() - 1);
    }
  }
}

// Files a rule under one key, the narrowest it has: "path.a.b" goes under class "a" alone. The
// remaining conditions are left for matching to test.
void SvgStyleSheet::index(std::size_t r) {
  const Rule& rule = rules_[r];
  if (!rule.id.empty()) {
    by_id_[rule.id].push_back(r);
  } else if (!rule.classes.empty()) {
    by_class_[rule.classes.front()].push_back(r);
  } else if (!rule.type.empty()) {
    by_type_[rule.type].push_back(r);
  } else {
    universal_.push_back(r);
  }
}

// The returned pointers refer to declarations held by the sheet and must not outlive it.
std::vector<const SvgDeclaration*> SvgStyleSheet::matching(std::string_view type, std::string_view id,
                                                           std::string_view class_attr) const {
  std::vector<const SvgDeclaration*> out;
  if (rules_.empty()) return out;
  std::vector<std::string_view> classes;
  for_each_class(class_attr, [&](std::string_view c) { classes.push_back(c); });
  std::vector<std::size_t> found;
  const auto take = [&](const std::unordered_map<std::string, std::vector<std::size_t>>& map,
                        std::string_view key) {
    if (key.empty()) return;
    const auto it = map.find(std::string(key));
    if (it != map.end()) found.insert(found.end(), it->second.begin(), it->second.end());
  };
  take(by_id_, id);
  for (const auto c : classes) take(by_class_, c);
  take(by_type_, type);
  found.insert(found.end(), universal_.begin(), universal_.end());
  // Rule indices follow the order of adding, so this restores sheet order. Duplicates arise when a
  // class attribute repeats a name, as in "a a".
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  // The lookup tested one key only; ".a.b", found through "a", is removed here unless the element
  // also has class "b".
  std::erase_if(found, [&](std::size_t r) {
    const Rule& rule = rules_[r];
    if (!rule.type.empty() && rule.type != type) return true;
    if (!rule.id.empty() && rule.id != id) return true;
    for (const auto& c : rule.classes) {
      if (std::find(classes.begin(), classes.end(), c) == classes.end()) return true;
    }
    return false;
  });
  // Must be stable: rules of equal specificity keep sheet order, so the later one comes last and
  // prevails.
  std::stable_sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) {
    return rules_[a].specificity < rules_[b].specificity;
  });
  for (const std::size_t r : found) {
    for (const auto& d : declarations_[rules_[r].declarations]) out.push_back(&d);
  }
  return out;
}

}  // namespace torvane::io

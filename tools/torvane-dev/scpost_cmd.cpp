// torvane-dev scpost-eval FILE: reads FILE as a SheetCAM post (never running
// it) and prints JSON: its tokens as [kind, text] pairs, and each handler
// with what its evaluation writes in millimetre and in inch output (the text
// with value marks, the post lines, the left-out notes and the problems).
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "setup/scpost_eval.hpp"
#include "setup/scpost_tokens.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

const char* token_kind_text(setup::ScpostTokenKind k) {
  switch (k) {
    case setup::ScpostTokenKind::Name:
      return "Name";
    case setup::ScpostTokenKind::String:
      return "String";
    case setup::ScpostTokenKind::Number:
      return "Number";
    case setup::ScpostTokenKind::Symbol:
      break;
  }
  return "Symbol";
}

nlohmann::json evaluation(const setup::ScpostHandler& h, bool metric) {
  setup::HandlerOutput out;
  setup::eval_scpost_handler(h.body, metric, out);
  std::vector<std::string> notes;
  const auto lines = setup::handler_lines(out.text, h.name, notes);
  return {{"text", out.text}, {"lines", lines}, {"notes", notes}, {"problems", out.problems}};
}

int scpost_eval_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev scpost-eval FILE\n";
    return 2;
  }
  std::string raw;
  if (!read_input(args[0], raw)) return 2;
  const std::string text = base::lossy_utf8(raw);
  const auto tokens = setup::tokenize_scpost(text);
  nlohmann::json out;
  out["tokens"] = nlohmann::json::array();
  for (const auto& t : tokens) out["tokens"].push_back({token_kind_text(t.kind), t.text});
  out["handlers"] = nlohmann::json::array();
  for (const auto& h : setup::find_scpost_handlers(tokens))
    out["handlers"].push_back({{"name", h.name}, {"mm", evaluation(h, true)}, {"inch", evaluation(h, false)}});
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

TORVANE_DEV_COMMAND("scpost-eval", "scpost-eval FILE", scpost_eval_command);

}  // namespace
}  // namespace torvane::dev

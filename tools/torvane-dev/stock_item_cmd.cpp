// torvane-dev stock-piece DATA_DIR [FILE|-]: runs the program's
// mark_unavailable command for each area in turn on the stock.json of
// DATA_DIR, then answers stock_piece for every live item.
// Input: {"marks": [{"piece": UUID text, "area": Rect}]}.
// Output: {"marks": [null, or the refusal's message, per mark],
//          "pieces": [StockPiece answer per live item, in item order]}.
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/forms/answer.hpp"
#include "app/commands/stock_commands.hpp"
#include "geometry/json_pline.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;

int stock_piece_dev_run(const std::filesystem::path& data_dir, const nlohmann::json& in) {
  app::AppState state;
  state.data_dir = data_dir;
  nlohmann::json marks = nlohmann::json::array();
  for (const nlohmann::json& m : in.at("marks")) {
    auto piece = base::read_uuid(m.at("piece").get<std::string>());
    if (!piece) throw std::runtime_error("piece: " + piece.error().message);
    auto area = base::json::read_value<kernel::Rect>(m.at("area"));
    if (!area) throw std::runtime_error("area: " + area.error().message);
    auto marked = app::mark_unavailable(state, *piece, *area);
    marks.push_back(marked ? nlohmann::json(nullptr) : nlohmann::json(marked.error().message));
  }
  auto inventory = app::list_stock(state);
  if (!inventory) throw std::runtime_error(inventory.error().message);
  std::string out = "{\"marks\":" + marks.dump() + ",\"pieces\":[";
  bool first = true;
  for (const core::StockItem& item : inventory->items) {
    if (item.deleted) continue;
    auto piece = app::stock_piece(state, item.id);
    if (!piece) throw std::runtime_error(piece.error().message);
    if (!first) out += ",";
    first = false;
    out += app::forms::write_answer(*piece);
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int stock_piece_dev_command(dev::Args args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: torvane-dev stock-piece DATA_DIR [FILE|-]\n");
    return 2;
  }
  std::string text;
  if (!dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return stock_piece_dev_run(args[0], nlohmann::json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stock-piece: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("stock-piece",
                    "stock-piece DATA_DIR [FILE|-]: unusable areas marked on stock.json and the pieces answered",
                    stock_piece_dev_command);

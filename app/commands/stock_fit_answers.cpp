/*
 * Turns a StockFit into its answer text, passing a size that grows with placements and checks.
 */
#include "app/commands/stock_fit_answers.hpp"

#include "app/forms/answer.hpp"

namespace torvane::app {

std::string serialize_find_stock_result(const StockFit& fit) {
  const std::size_t pairs = fit.found ? fit.found->placements.pairs.size() : 0;
  return forms::write_answer(fit, 64 * pairs + 64 * fit.checked.size() + 128);
}

}  // namespace torvane::app

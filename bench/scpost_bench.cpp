// Reading a large SheetCAM post: a 200 KB text of many handlers with nested
// unit tests, loops and number calls. The tokenizer is reported in MB/s; the
// whole road (tokens, handlers, every handler evaluated in both units) and
// one import into post settings in ms.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "core/post/post_config.hpp"
#include "setup/scpost_eval.hpp"
#include "setup/scpost_import.hpp"
#include "setup/scpost_tokens.hpp"

namespace {
using namespace torvane;

std::string large_post() {
  std::string text = "-- a generated post\nlocal note = [[\nlong string]]\n";
  // The size is tested only between handlers, so the text ends with a complete handler and runs
  // slightly past 204,800 bytes.
  for (int i = 0; text.size() < 200 * 1024; ++i) {
    text += fmt::format("function OnHandler{}()\n", i);
    // The inner test contradicts the outer one, so its first branch cannot be taken: metric gives
    // G21 through the inner else, and other units give G20 through the outer else.
    text += "  if scale == metric then\n    if scale ~= metric then post.Text(\" G20\\n\") else\n";
    text += "      post.Text(\" G21\\n\") end\n  else\n    post.Text(\" G20\\n\")\n  end\n";
    text += "  for i = 1, 3 do post.Text(\" (pass \", i, \")\\n\") end\n";
    text += "  post.ModalNumber(\" X\", endX * scale, \"0.0000\")\n";
    text += "  post.NonModalNumber(\" F\", feedRate * scale, \"0.#\") -- feed\n";
    // Two calls share this line with no separator, so a reader cannot rely on line ends to split
    // statements.
    text += "  post.Number(pierceDelay * 1000, \"0\") post.Eol()\nend\n\n";
  }
  return text;
}

void BM_TokenizeScpost(benchmark::State& state) {
  const std::string text = large_post();
  for (auto _ : state) {
    auto tokens = setup::tokenize_scpost(text);
    benchmark::DoNotOptimize(tokens);
  }
  // Bytes per iteration times iterations lets the library report a throughput, which stays
  // comparable if the generated text changes size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TokenizeScpost)->Unit(benchmark::kMillisecond);

void BM_ReadWholePost(benchmark::State& state) {
  const std::string text = large_post();
  for (auto _ : state) {
    const auto tokens = setup::tokenize_scpost(text);
    const auto handlers = setup::find_scpost_handlers(tokens);
    std::size_t lines = 0;
    for (const auto& h : handlers) {
      // Each handler body is evaluated once per unit, with a new output and a new note list each
      // time, so the metric result does not run into the inch one.
      for (const bool metric : {true, false}) {
        setup::HandlerOutput out;
        setup::eval_scpost_handler(h.body, metric, out);
        std::vector<std::string> notes;
        // The line counts are summed and passed to DoNotOptimize so that the compiler cannot drop
        // the work as unused.
        lines += setup::handler_lines(out.text, h.name, notes).size();
      }
    }
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReadWholePost)->Unit(benchmark::kMillisecond);

void BM_ImportScpost(benchmark::State& state) {
  // These three handlers come after the generated ones, so the importer has to get through the
  // whole 200 KB before it reaches them.
  const std::string text = large_post() +
                           "function OnInit() post.Text(\" G21\\n\") end\n"
                           "function OnMove() post.ModalNumber(\" X\", endX * scale, \"0.000\") end\n"
                           "function OnPenDown() post.Text(\" M03\\n\") end\n";
  const core::PostConfig base = core::default_post_config();
  for (auto _ : state) {
    auto imported = setup::import_scpost(text, base);
    // A refused post could return early and give a misleadingly short time, so it marks the run as
    // failed.
    if (!imported) state.SkipWithError("the post was refused");
    benchmark::DoNotOptimize(imported);
  }
}
BENCHMARK(BM_ImportScpost)->Unit(benchmark::kMillisecond);

}  // namespace

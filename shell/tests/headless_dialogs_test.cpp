// In headless mode the dialogs answer what a test queued, else leave the
// dialog to the page, never to GTK; the page lists folders through the
// shell, the window operations succeed without a window, and the print is
// the page's own.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "shell/shell.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::shell {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessDialogs, AnswerQueuedAnswersElseLeaveTheDialogToThePage) {
  base::testing::TempFolder data;
  Shell shell;
  expected<int, base::Error> code = 1;
  std::thread runner([&] { code = shell.run(ShellOptions{true, data.path(), {}, {"torvane"}}); });
  std::string address;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       address.empty() && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(2ms))
    address = shell.launch_address();
  ASSERT_FALSE(address.empty());
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  httplib::Client cli("127.0.0.1", port);
  httplib::Headers h{{"X-Torvane-Token", address.substr(address.find('=') + 1)},
                     {"Origin", fmt::format("http://127.0.0.1:{}", port)}};
  auto post = [&](const char* op, const char* body) {
    auto r = cli.Post(fmt::format("/shell/{}", op).c_str(), h, body, "application/json");
    return r ? fmt::format("{} {}", r->status, r->body) : std::string("no answer");
  };

  EXPECT_EQ(post("test/dialog-answers", R"(["/shop/a.dxf", ["/x", "/y"]])"), "200 null");
  EXPECT_EQ(post("dialog/open", R"({"title":"Open Job"})"), "200 \"/shop/a.dxf\"");
  EXPECT_EQ(post("dialog/open", R"({"title":"Add Parts","multiple":true})"), "200 [\"/x\",\"/y\"]");
  const std::string in_page = R"(200 {"page_dialog":true})";
  EXPECT_EQ(post("dialog/open", R"({"title":"Open Job"})"), in_page);
  EXPECT_EQ(post("dialog/save", R"({"title":"Save Job","default_path":"job.torvane"})"), in_page);
  EXPECT_EQ(post("dialog/message", R"({"message":"Discard?","buttons":"yes_no"})"), in_page);
  const std::string listed = post("dialog/folder", fmt::format(R"({{"path":"{}"}})", data.path().string()).c_str());
  EXPECT_TRUE(listed.starts_with("200 {")) << listed;
  EXPECT_EQ(post("dialog/folder", R"({"path":"relative"})"), R"(400 "The folder must be given as a full path.")");
  EXPECT_EQ(post("dialog/open", R"({"filters":"dxf"})").substr(0, 3), "400");
  EXPECT_EQ(post("window/title", R"({"title":"x"})"), "200 null");
  EXPECT_EQ(post("window/theme", R"({"theme":"dark"})"), "200 null");
  // The print, like a dialog, is left to the page.
  EXPECT_EQ(post("window/print", "{}"), R"(200 {"page_print":true})");

  shell.quit();
  runner.join();
  ASSERT_TRUE(code);
}

}  // namespace
}  // namespace torvane::shell

#include "framework/router.hpp"

#include <gtest/gtest.h>

namespace {

struct Recorder : framework::Responder {
  std::vector<std::pair<bool, nlohmann::ordered_json>> answers;
  void resolve(nlohmann::ordered_json v) override { answers.emplace_back(true, std::move(v)); }
  void reject(nlohmann::ordered_json e) override { answers.emplace_back(false, std::move(e)); }
};

framework::GrantTable grants() {
  framework::GrantTable t;
  t.grants["plugin:window|show"].push_back({{"main"}, {}, true, std::nullopt});
  t.grants["plugin:menu|new"].push_back({{"main"}, {}, true, std::nullopt});
  return t;
}

framework::InvokeRequest call(std::string cmd, std::string window = "main") {
  framework::InvokeRequest r;
  r.command = std::move(cmd);
  r.args = nlohmann::json::object();
  r.window_label = std::move(window);
  return r;
}

TEST(Router, CallsGoWhereTheirNameSends) {
  const auto table = grants();
  framework::CommandRouter router(table);
  std::vector<std::string> ran;
  router.add("plugin:window|show", [&](const auto& req, const auto&, framework::ResponderPtr r) {
    ran.push_back(req.command);
    r->resolve(nullptr);
  });
  router.set_app_handler([&](const framework::InvokeRequest& req, framework::ResponderPtr r) {
    if (req.command != "notes_list") return false;
    ran.push_back(req.command + "@" + req.window_label);
    r->resolve(nlohmann::ordered_json::array());
    return true;
  });

  struct {
    const char* command;
    const char* window;
    bool local;
    bool resolved;
    const char* error;
  } cases[] = {
      {"plugin:window|show", "main", true, true, ""},
      {"plugin:window|show", "other", true, false, "Command plugin:window|show not allowed by ACL"},
      {"plugin:window|maximize", "main", true, false, "Command plugin:window|maximize not allowed by ACL"},
      {"plugin:menu|new", "main", true, false,
       "Command plugin:menu|new is not supported by this application"},
      {"notes_list", "anything-at-all", true, true, ""},
      {"Notes_list", "main", true, false, "command Notes_list not found"},
      {"notes_list ", "main", true, false, "command notes_list  not found"},
      {"notes_list", "main", false, false,
       "Command notes_list refused: the page is not the application's own"},
      {"plugin:window|show", "main", false, false,
       "Command plugin:window|show refused: the page is not the application's own"},
  };
  for (const auto& c : cases) {
    auto rec = std::make_shared<Recorder>();
    router.route(call(c.command, c.window), c.local, rec);
    ASSERT_EQ(rec->answers.size(), 1u) << c.command;
    EXPECT_EQ(rec->answers[0].first, c.resolved) << c.command;
    if (!c.resolved) {
      EXPECT_EQ(rec->answers[0].second, c.error) << c.command;
    }
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"plugin:window|show", "notes_list@anything-at-all"}));
}

TEST(Router, AThrowingHandlerStillAnswers) {
  const auto table = grants();
  framework::CommandRouter router(table);
  router.add("plugin:window|show",
             [](const auto&, const auto&, framework::ResponderPtr) { throw std::runtime_error("boom"); });
  auto rec = std::make_shared<Recorder>();
  router.route(call("plugin:window|show"), true, rec);
  ASSERT_EQ(rec->answers.size(), 1u);
  EXPECT_EQ(rec->answers[0].second, "boom");
}

}  // namespace

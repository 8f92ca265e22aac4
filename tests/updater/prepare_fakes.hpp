#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/install_prepare.hpp"

namespace test_support {

// Pages that answer the save request the way a test tells them to.
class FakePages : public updater::PrepareWindows {
 public:
  enum class Answer { Silent, Ready, Failed, Unreachable };
  struct Page {
    Answer answer = Answer::Ready;
    std::string message;
  };

  using Report = std::function<void(const std::string& id, const std::string& label,
                                    updater::InstallPrepareWindowStatus status)>;
  explicit FakePages(updater::InstallPrepareSlot& slot)
      : report_([&slot](const std::string& id, const std::string& label, updater::InstallPrepareWindowStatus s) {
          slot.report(id, label, std::move(s));
        }) {}
  // Answers the way the report command does, to whatever `report` reaches.
  explicit FakePages(Report report) : report_(std::move(report)) {}

  void open(const std::string& label, Answer answer = Answer::Ready, std::string message = {}) {
    pages[label] = Page{answer, std::move(message)};
  }
  void close(const std::string& label) { pages.erase(label); }

  std::vector<std::string> listening_labels(const std::string& event) override {
    events.insert(event);
    ++snapshots;
    if (before_snapshot) before_snapshot(snapshots);
    std::vector<std::string> labels;
    for (const auto& [label, _] : pages) labels.push_back(label);
    return labels;
  }

  core::Status send_prepare_request(const std::string& label, const std::string& event,
                                    const nlohmann::ordered_json& payload) override {
    events.insert(event);
    sent.push_back(label + " " + payload.dump());
    const Page page = pages.at(label);
    const std::string id = payload.at("requestId");
    switch (page.answer) {
      case Answer::Unreachable:
        return core::AppError::framework("view is gone");
      case Answer::Ready:
        report_(id, label, updater::InstallPrepareWindowStatus::ready());
        break;
      case Answer::Failed:
        report_(id, label, updater::InstallPrepareWindowStatus::failure(page.message));
        break;
      case Answer::Silent:
        break;
    }
    return {};
  }

  // A round answers the open questions before it asks: `answered_after`
  // holds how many requests had been sent by then, at each time.
  void answer_page_questions() override { answered_after.push_back(static_cast<int>(sent.size())); }

  std::map<std::string, Page> pages;
  std::vector<int> answered_after;
  std::vector<std::string> sent;
  std::set<std::string> events;  // every event a round listed or sent
  int snapshots = 0;
  std::function<void(int snapshot)> before_snapshot;

 private:
  Report report_;
};

// Time that moves only when the wait sleeps; `on_sleep` lets a test act
// "while" the wait pauses.
class FakeClock : public updater::WaitClock {
 public:
  std::chrono::steady_clock::time_point now() override { return t; }
  void sleep(std::chrono::milliseconds d) override {
    t += d;
    ++sleeps;
    if (on_sleep) on_sleep(elapsed());
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::time_point{});
  }

  std::chrono::steady_clock::time_point t{};
  int sleeps = 0;
  std::function<void(std::chrono::milliseconds)> on_sleep;
};

}  // namespace test_support

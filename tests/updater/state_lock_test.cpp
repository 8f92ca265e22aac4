/*
 * Pits threads and forked child processes against each other for the state.lock file beside
 * state.json, and checks who gets it, after how long, and what is left on disk. plant_lock forges
 * a lock file of a chosen age; attempt times one acquisition and gives the lock up again as it
 * returns. Child processes report through their exit status, collected by wait_status. The last
 * two tests run the lock together with the loading and saving of the state record.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <random>
#include <regex>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "updater/state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace updater;
using namespace std::chrono;
using file_lock::acquire_update_state_lock;
using file_lock::LockError;
using file_lock::UpdateStateLock;
using test_support::read_file;
using test_support::write_file;

// Runs `body` in a child process; its return value is the exit status.
template <class F>
pid_t spawn(F body) {
  const pid_t pid = fork();
  // _exit skips the destructors and stdio buffers copied from the parent, so a child neither
  // removes the parent's TempDir nor prints its output twice. Locals of `body` are still
  // destroyed, since it has returned by then.
  if (pid == 0) _exit(body());
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no real exit status (0 to 255) can equal, so a crash
  // never passes for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that only sleeps until it is killed: a live process to name.
pid_t sleeper() {
  return spawn([] {
    pause();
    return 0;
  });
}

// The child is reaped before its pid is returned. Until then it would be a zombie, whose pid still
// counts as existing.
pid_t dead_pid() {
  const pid_t pid = spawn([] { return 0; });
  wait_status(pid);
  return pid;
}

// A negative age puts the stamp in the future. The content is written first, because writing would
// set the modification time to now.
void plant_lock(const fs::path& lock, const std::string& content, seconds age) {
  write_file(lock, content);
  const auto when = system_clock::now() - age;
  const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  // Splits nanoseconds into whole seconds and the rest: 1'500'000'000 becomes {1, 500'000'000}.
  // Access and modification time get the same stamp.
  const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
}

struct Attempt {
  bool acquired = false;
  std::string error;
  double seconds = 0;
};

Attempt attempt(const fs::path& state_path) {
  const auto start = steady_clock::now();
  auto lock = acquire_update_state_lock(state_path);
  Attempt a;
  // Taken while the lock is still held, so the figure covers the waiting and not the release.
  a.seconds = duration<double>(steady_clock::now() - start).count();
  if (auto* err = std::get_if<LockError>(&lock)) {
    a.error = err->text;
  } else {
    a.acquired = true;
  }
  return a;
}

TEST(StateLock, ContentNamesThisProcessAndTheTime) {
  test_support::TempDir tmp;
  // Nothing here creates "updates", so acquiring the lock has to create the missing directory.
  const fs::path state_path = tmp.path() / "updates" / "state.json";
  {
    auto lock = acquire_update_state_lock(state_path);
    ASSERT_TRUE(std::holds_alternative<UpdateStateLock>(lock));
    EXPECT_EQ(std::get<UpdateStateLock>(lock).lock_path(), tmp.path() / "updates" / "state.lock");
    const std::string content = read_file(tmp.path() / "updates" / "state.lock");
    // regex_match must cover the whole content: pid, one space, a UTC time with no fraction or one
    // of 3, 6 or 9 digits, and a newline, as in "4242 2025-03-01T08:30:00.250+00:00\n".
    EXPECT_TRUE(std::regex_match(
        content, std::regex(std::to_string(getpid()) +
                            R"( \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00\n)")))
        << content;
    EXPECT_EQ(fs::status(tmp.path() / "updates" / "state.lock").permissions() & fs::perms::owner_write,
              fs::perms::owner_write);
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "updates" / "state.lock"));
}

// Which lock files a waiter may break, and how soon. Rows run at once, each
// in its own directory, so the ten-second waits overlap.
TEST(StateLock, AbandonedAndLiveLocks) {
  const pid_t live = sleeper();
  const std::string live_content = std::to_string(live) + " 2025-03-01T08:30:00+00:00\n";
  // Live and dead content carry the same written time, yet the rows below end differently, so that
  // time decides nothing: the file's modification time and the pid do.
  const std::string dead_content = std::to_string(dead_pid()) + " 2025-03-01T08:30:00+00:00\n";
  struct Row {
    const char* name;
    std::string content;
    seconds age;
    bool acquired;
    double min_s, max_s;
  };
  // The limits are 300 s of age and 10 s of waiting. A lock 295 s old reaches 300 after about 5 s,
  // inside 4.0 to 7.5; one 200 s old is only 210 when the wait ends. Stamps in the future are
  // judged by their distance from now in the same way, and content without a pid counts as held
  // until it is too old.
  const Row rows[] = {
      {"301 s old", live_content, seconds(301), true, 0.0, 1.0},
      {"295 s old reaches 300 s", live_content, seconds(295), true, 4.0, 7.5},
      {"200 s old outlasts the wait", live_content, seconds(200), false, 9.9, 12.0},
      {"fresh, live holder", live_content, seconds(0), false, 9.9, 12.0},
      {"fresh, unreadable content", "garbage", seconds(0), false, 9.9, 12.0},
      {"fresh, dead holder", dead_content, seconds(0), true, 0.0, 1.0},
      {"200 s in the future", live_content, seconds(-200), false, 9.9, 12.0},
      {"301 s in the future", live_content, seconds(-301), true, 0.0, 1.0},
  };
  // Declared before `attempts` so that it is destroyed after it: the destructor of a std::async
  // future waits for its thread, which still needs the directory.
  std::vector<std::unique_ptr<test_support::TempDir>> dirs;
  std::vector<std::future<Attempt>> attempts;
  for (const auto& row : rows) {
    dirs.push_back(std::make_unique<test_support::TempDir>());
    const fs::path state_path = dirs.back()->path() / "state.json";
    plant_lock(dirs.back()->path() / "state.lock", row.content, row.age);
    // launch::async starts the thread now; a deferred task would run only at get(), one wait after
    // another. The path is captured by value because the loop variable is gone before the thread
    // ends.
    attempts.push_back(std::async(std::launch::async, [state_path] { return attempt(state_path); }));
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Attempt a = attempts[i].get();
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(a.acquired, rows[i].acquired) << a.error;
    EXPECT_GE(a.seconds, rows[i].min_s);
    EXPECT_LE(a.seconds, rows[i].max_s);
    if (!a.acquired) {
      EXPECT_EQ(a.error, "timed out waiting for state lock " + (dirs[i]->path() / "state.lock").string());
      EXPECT_EQ(read_file(dirs[i]->path() / "state.lock"), rows[i].content);  // the holder's file stays
    }
  }
  // Killed only after the last result is in. An earlier death would turn the live rows into
  // dead-holder rows.
  kill(live, SIGKILL);
  wait_status(live);
}

TEST(StateLock, TimeoutBecomesTheUpdaterError) {
  // The timed_out flag picks the code. A timeout gets a fixed message in place of the lock's own
  // text, and the EACCES failure becomes "io".
  const auto e = state::map_state_lock_error(LockError{true, ETIMEDOUT, "timed out waiting for state lock x"});
  EXPECT_EQ(e.code, "updateStateLockTimeout");
  EXPECT_EQ(e.message, "等待更新状态文件锁超时");
  EXPECT_TRUE(e.details.empty());
  EXPECT_EQ(state::map_state_lock_error(LockError{false, EACCES, "x"}).code, "io");
}

TEST(StateLock, OtherFailuresReturnAtOnce) {
  test_support::TempDir tmp;
  // A regular file stands where a directory is needed. Waiting cannot cure that, so the error must
  // come at once and not after ten seconds.
  write_file(tmp.path() / "file", "x");
  const Attempt a = attempt(tmp.path() / "file" / "state.json");
  EXPECT_FALSE(a.acquired);
  EXPECT_LT(a.seconds, 0.5);
  EXPECT_NE(a.error.find("Not a directory"), std::string::npos) << a.error;
}

TEST(StateLock, ReleaseRemovesOnlyItsOwnLock) {
  test_support::TempDir tmp;
  const fs::path state_path = tmp.path() / "state.json", lock = tmp.path() / "state.lock";
  auto held = acquire_update_state_lock(state_path);
  ASSERT_TRUE(std::holds_alternative<UpdateStateLock>(held));
  // Broken as abandoned and taken by another holder meanwhile.
  fs::remove(lock);
  write_file(lock, "4242 2025-03-01T08:30:00+00:00\n");
  // release must notice that the file at its path is no longer the one it created; removing by
  // name alone would delete the second holder's lock.
  std::get<UpdateStateLock>(held).release();
  EXPECT_EQ(read_file(lock), "4242 2025-03-01T08:30:00+00:00\n");
}

TEST(StateLock, ALockWhoseContentCannotBeWrittenIsRemoved) {
  test_support::TempDir tmp;
  const fs::path state_path = tmp.path() / "state.json";
  // No file may grow in the child: the content write fails.
  const pid_t child = spawn([&] {
    // Without this the signal would kill the child at the first write over the limit. Ignored, it
    // lets the write fail with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    // A limit of 0 still allows an empty file to be created, so the failure falls between creating
    // the lock and filling it.
    rlimit none{0, 0};
    setrlimit(RLIMIT_FSIZE, &none);
    auto lock = acquire_update_state_lock(state_path);
    auto* err = std::get_if<LockError>(&lock);
    return err && !err->timed_out && err->os_error == EFBIG ? 0 : 1;
  });
  EXPECT_EQ(wait_status(child), 0);
  EXPECT_FALSE(fs::exists(tmp.path() / "state.lock"));
}

TEST(StateLock, PlantedSymlinkIsNeverFollowed) {
  test_support::TempDir tmp;
  write_file(tmp.path() / "victim", "untouched");
  const fs::path lock = tmp.path() / "state.lock";
  fs::create_symlink(tmp.path() / "victim", lock);
  // 400 s is past the 300 s limit. NOFOLLOW stamps the link and leaves the victim fresh, so
  // judging the age through the link would end in a timeout.
  const timespec old[2] = {{time(nullptr) - 400, 0}, {time(nullptr) - 400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  // The old link is broken as a link, and the new lock is a file of its own.
  const Attempt a = attempt(tmp.path() / "state.json");
  EXPECT_TRUE(a.acquired) << a.error;
  EXPECT_EQ(read_file(tmp.path() / "victim"), "untouched");
  // exists() follows links, and the victim is still there, so a link left behind would make this
  // true.
  EXPECT_FALSE(fs::exists(lock));
}

// Processes that each take the lock, load, add one and save many times:
// no increment may be lost and no two may hold the lock at once.
TEST(StateLockProcesses, ConcurrentIncrementsAreNeverLost) {
  test_support::TempDir tmp;
  const UpdatePaths paths{tmp.path() / "updates"};
  ASSERT_TRUE(paths.ensure_dirs().ok());
  constexpr int kProcesses = 8, kRounds = 25;
  const fs::path inside = tmp.path() / "inside";
  // Every process starts by finding the same abandoned lock: only one of
  // them may take over from it.
  plant_lock(paths.root / "state.lock", "1 2025-03-01T08:30:00+00:00\n", seconds(301));
  int start_gate[2];
  ASSERT_EQ(pipe(start_gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Exit statuses 2 to 6 tell which step failed, since a gtest assertion in the child would not
    // reach the parent's results.
    children.push_back(spawn([&] {
      // All start together, once the parent closes the gate.
      close(start_gate[1]);
      char byte;
      // Blocks until the last write end of the pipe is closed, then returns 0 for end of file.
      // That is why a child first closes the copy it inherited.
      if (read(start_gate[0], &byte, 1) != 0) return 6;
      for (int round = 0; round < kRounds; ++round) {
        auto lock = acquire_update_state_lock(paths.state_path());
        if (!std::holds_alternative<UpdateStateLock>(lock)) return 2;
        // Exclusive creation fails if another holder is inside too.
        const int marker = open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (marker < 0) return 3;
        close(marker);
        // The unlocked forms are used because this process already holds the lock.
        auto loaded = state::load_with_current_version_unlocked(paths, "1.2.0");
        if (!loaded.ok()) return 4;
        UpdateStateDto s = *loaded;
        s.asset_size = s.asset_size.value_or(0) + 1;
        if (!state::save_unlocked(paths, s).ok()) return 5;
        // The marker must go before the lock is released at the end of the loop body, or the next
        // holder would find it and exit with 3.
        unlink(inside.c_str());
      }
      return 0;
    }));
  }
  close(start_gate[0]);
  close(start_gate[1]);
  for (pid_t c : children) EXPECT_EQ(wait_status(c), 0);
  auto final_state = state::load_with_current_version(paths, "1.2.0");
  ASSERT_TRUE(final_state.ok());
  // 8 processes times 25 rounds make 200; two overlapping load and save pairs would leave less.
  EXPECT_EQ(final_state->asset_size, static_cast<std::uint64_t>(kProcesses * kRounds));
  EXPECT_FALSE(fs::exists(paths.root / "state.lock"));
}

// A writer killed at any moment leaves the old or the new record, and the
// lock it held does not stand in the next one's way.
TEST(StateLockProcesses, KilledWriterNeverTearsTheFile) {
  test_support::TempDir tmp;
  const UpdatePaths paths{tmp.path() / "updates"};
  ASSERT_TRUE(paths.ensure_dirs().ok());
  UpdateStateDto a = UpdateStateDto::fresh("1.2.0"), b = UpdateStateDto::fresh("1.2.0");
  // The records differ in status and in length, so a mixture of both cannot equal either, and
  // their size gives the kill more time to land inside a write.
  a.asset_url = "https://example.test/" + std::string(200'000, 'a');
  b.status = UpdateStatus::Available;
  b.asset_url = "https://example.test/" + std::string(150'000, 'b');
  // Gives the file a whole record even if the first writer dies before finishing a save.
  ASSERT_TRUE(state::save(paths, a).ok());

  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    const pid_t writer = spawn([&] {
      for (int i = 0;; ++i) {
        if (!state::save(paths, i % 2 ? a : b).ok()) return 1;
      }
    });
    // Between 1 and just under 31 ms, in the same sequence on each run because the seed is fixed.
    std::this_thread::sleep_for(microseconds(1000 + rng() % 30000));
    kill(writer, SIGKILL);
    // Reaped before the next attempt, so that the pid in a lock left behind names no process and
    // the lock can be broken at once.
    wait_status(writer);
    auto text = read_file(paths.state_path());
    auto record = read_update_state(text);
    ASSERT_TRUE(record.ok()) << "torn after round " << round << ": " << text.size() << " bytes";
    EXPECT_TRUE(*record == a || *record == b);
    const Attempt next = attempt(paths.state_path());
    EXPECT_TRUE(next.acquired) << next.error;
    EXPECT_LT(next.seconds, 1.0);
  }
}

}  // namespace

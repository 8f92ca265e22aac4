/*
 * Runs a separate writer process that keeps updating four notes, kills it after a random delay and
 * then checks what is on disk, forty times over on the same store. The index must parse as it was
 * left, and each note must hold one whole version of its text. Versions are recognised by building
 * the expected text again and comparing it in full.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "crash_content.hpp"
#include "services/notes/models.hpp"
#include "store_fixture.hpp"

namespace store_test {
namespace {

using CrashTest = StoreTest;

// The version a complete note text carries, or -1 for anything torn.
long version_of(int note, const std::string& content) {
  const std::string lead = "note " + std::to_string(note) + " version ";
  if (content.rfind(lead, 0) != 0) return -1;
  // For "note 1 version 12" followed by a newline, atol stops at the newline and gives 12; the
  // comparison below then rejects a text that only begins like version 12.
  const long version = std::atol(content.c_str() + lead.size());
  return content == crash_content(note, version) ? version : -1;
}

TEST_F(CrashTest, NotesSurviveAKillAtAnyMoment) {
  constexpr int kNotes = 4;
  constexpr int kRounds = 40;
  std::map<std::string, int> ids;  // id -> note number
  for (int i = 0; i < kNotes; ++i) {
    // The writer reads the note number back from the title, so "T2 even" has to carry the 2.
    // Version 0 marks a note not yet updated.
    const auto n = create(crash_title(i, 0), crash_content(i, 0), i % 2 ? "Work" : "");
    ids[n.id] = i;
  }
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(500, 40000);
  long first_version = 1;
  long highest_seen = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string version = std::to_string(first_version);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(QP_CRASH_WRITER, QP_CRASH_WRITER, store.config_dir.c_str(), store.data_dir.c_str(), version.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit keeps the child from running the test program's exit
      // handlers or flushing its copied buffers.
      _exit(127);
    }
    usleep(static_cast<useconds_t>(delay_us(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    // Reap the writer before reading, so that nothing changes the files during the checks.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << WEXITSTATUS(status);
    // Rounds start at versions 1, 1001, 2001 and so on.
    first_version += 1000;

    // The index as the kill left it must parse as it is, not after a repair.
    auto parsed = services::notes::parse_metadata_file(read_file(store.data_dir / "metadata.json"));
    ASSERT_TRUE(parsed.ok()) << parsed.error().debug();
    auto listed = store.list_notes();
    ASSERT_TRUE(listed.ok()) << listed.error().debug();
    EXPECT_EQ(listed.value().size(), static_cast<size_t>(kNotes));
    for (const auto& [id, number] : ids) {
      auto note = store.read_note(id);
      ASSERT_TRUE(note.ok()) << "note " << number << ": " << note.error().debug();
      const long v = version_of(number, note.value().content);
      ASSERT_GE(v, 0) << "note " << number << " holds a torn text";
      highest_seen = std::max(highest_seen, v);
    }
  }
  // Without this the test would also pass if each kill came before the first update.
  EXPECT_GT(highest_seen, 0) << "the writer never got to update a note";
}

}  // namespace
}  // namespace store_test

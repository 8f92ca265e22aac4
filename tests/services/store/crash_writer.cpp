// Updates every note of a store in a loop until it is killed. The crash test
// starts it, kills it with SIGKILL at a random moment and checks what is left.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_content.hpp"
#include "services/notes/note_store.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CONFIG_DIR DATA_DIR FIRST_VERSION\n", argv[0]);
    return 2;
  }
  const services::notes::NoteStore store{argv[1], argv[2]};
  auto listed = store.list_notes();
  if (!listed.ok()) {
    std::fprintf(stderr, "%s\n", listed.error().display().c_str());
    return 1;
  }
  for (long version = std::atol(argv[3]);; ++version) {
    for (const auto& entry : listed.value()) {
      const int note = std::atoi(entry.title.c_str() + 1);
      auto status = store.update_note(
          entry.id, {store_test::crash_title(note, version), store_test::crash_content(note, version), entry.category});
      if (!status.ok()) {
        std::fprintf(stderr, "%s\n", status.error().display().c_str());
        return 1;
      }
    }
  }
}

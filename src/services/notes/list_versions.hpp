#pragma once

// Versions of the note list as windows were given it. Every window reloads
// the whole list after each save; a window that names the version it holds
// is sent only what differs from it, which at thousands of notes is a few
// entries instead of megabytes to parse in the one page process that every
// window shares.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/notes/models.hpp"

namespace services::notes {

// The list as it is now, told relative to a version a window holds.
struct ListChange {
  // Names the list now; a window hands it back on its next reload.
  std::string version;
  // True: the list is the whole list as it is now. False: the list is the
  // held one without `removed` and without the ids of `changed`, in its
  // order, with each changed entry put back at its position in the list now.
  bool full = true;
  std::vector<std::pair<std::size_t, NoteMetadata>> changed;
  std::vector<std::string> removed;
};

// `listed` is the data directory's list as `read_list` answers it;
// `held` the version the window holds (anything unknown gets the whole
// list). Safe to call from several threads.
ListChange list_change(const std::filesystem::path& data_dir, std::shared_ptr<const NoteList> listed,
                       std::string_view held);

// Forgets every version and starts a new series, as a new process would
// (tests).
void forget_list_versions();

}  // namespace services::notes

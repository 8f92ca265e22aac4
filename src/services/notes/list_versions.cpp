#include "services/notes/list_versions.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/ids.hpp"

namespace services::notes {

namespace {

using Entries = std::vector<std::shared_ptr<const NoteMetadata>>;

struct Version {
  std::string name;
  std::filesystem::path data_dir;
  Entries entries;
  // The list this version was made from: asked again with the same one
  // (nothing changed since), it needs no comparing entry by entry. Not
  // kept alive by the version: an old list holds a whole index.
  std::weak_ptr<const NoteList> from;
  bool distinct_ids = true;
};

// A window rarely lags more than a save or two behind; one that does (a
// notepad waiting in the pool) simply gets the whole list.
constexpr std::size_t kKept = 4;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Names carry a random series so that a name from an earlier run of the
// application never matches a version of this one.
std::string new_series() {
  std::string series;
  for (char c : core::new_uuid_v4()) {
    if (c != '-') series += c;
  }
  return series.substr(0, 16);
}

std::mutex mu;
std::deque<Version> kept;  // newest last; guarded by mu
std::string series = new_series();
std::uint64_t minted = 0;

// How the list now relates to one held before.
struct Match {
  // Per entry now: the position of the equal entry before, or kNone.
  std::vector<std::size_t> source;
  std::vector<std::string> removed;
  std::size_t changed = 0;
  bool distinct_now = true;
  // False when the unchanged entries are not in their former order, or an
  // id is listed twice: the change then cannot be told by ids and places.
  bool by_ids = true;
};

Match match(const Entries& before, const std::vector<const NoteMetadata*>& now) {
  Match m;
  std::unordered_map<std::string_view, std::size_t> at;
  at.reserve(before.size());
  for (std::size_t j = 0; j < before.size(); ++j) {
    if (!at.emplace(before[j]->id, j).second) m.by_ids = false;
  }
  std::unordered_set<std::string_view> ids_now;
  ids_now.reserve(now.size());
  m.source.assign(now.size(), kNone);
  std::size_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (!ids_now.insert(now[i]->id).second) m.by_ids = m.distinct_now = false;
    const auto it = at.find(now[i]->id);
    if (it != at.end() && *before[it->second] == *now[i]) {
      if (any && it->second < last) m.by_ids = false;
      last = it->second;
      any = true;
      m.source[i] = it->second;
    } else {
      ++m.changed;
    }
  }
  for (const auto& entry : before) {
    if (!ids_now.contains(entry->id)) m.removed.push_back(entry->id);
  }
  return m;
}

ListChange whole(const std::string& version) {
  ListChange out;
  out.version = version;
  return out;
}

// How a version relates to the very list it was made from.
Match unchanged(const Version& v) {
  Match m;
  m.source.resize(v.entries.size());
  for (std::size_t i = 0; i < m.source.size(); ++i) m.source[i] = i;
  m.by_ids = m.distinct_now = v.distinct_ids;
  return m;
}

bool distinct_ids(const std::vector<const NoteMetadata*>& notes) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(notes.size());
  for (const NoteMetadata* note : notes) {
    if (!ids.insert(note->id).second) return false;
  }
  return true;
}

}  // namespace

ListChange list_change(const std::filesystem::path& data_dir, std::shared_ptr<const NoteList> listed,
                       std::string_view held) {
  const std::vector<const NoteMetadata*>& notes = listed->notes;
  std::lock_guard lock(mu);
  Version* newest = !kept.empty() && kept.back().data_dir == data_dir ? &kept.back() : nullptr;
  const bool same_list = newest && !newest->from.expired() && !newest->from.owner_before(listed) &&
                         !listed.owner_before(newest->from);
  Match against_newest;
  if (same_list) {
    against_newest = unchanged(*newest);
  } else if (newest) {
    against_newest = match(newest->entries, notes);
  }
  const bool held_is_newest = newest && newest->name == held;
  bool same_as_newest = same_list || (newest && newest->entries.size() == notes.size());
  for (std::size_t i = 0; !same_list && same_as_newest && i < notes.size(); ++i) {
    same_as_newest = against_newest.source[i] == i;
  }
  if (same_as_newest) {
    newest->from = listed;
  } else {
    // Entries equal to the newest version's are shared with it, so the few
    // versions kept cost about one list.
    Version next{series + "-" + std::to_string(++minted), data_dir, {}, listed,
                 newest ? against_newest.distinct_now : distinct_ids(notes)};
    next.entries.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const std::size_t j = newest ? against_newest.source[i] : kNone;
      next.entries.push_back(j != kNone ? newest->entries[j] : std::make_shared<const NoteMetadata>(*notes[i]));
    }
    if (newest) newest->from.reset();
    kept.push_back(std::move(next));
    if (kept.size() > kKept) kept.pop_front();
  }
  const Version& now = kept.back();

  const Version* from = nullptr;
  for (const Version& v : kept) {
    if (v.name == held && v.data_dir == data_dir) from = &v;
  }
  if (!from) return whole(now.name);
  const Match m = held_is_newest ? std::move(against_newest) : match(from->entries, notes);
  // A change of most of the list is sent whole: it is hardly longer, and
  // the page then need not look through the list it holds.
  if (!m.by_ids || m.changed * 2 > notes.size()) return whole(now.name);

  ListChange out;
  out.version = now.name;
  out.full = false;
  out.removed = m.removed;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (m.source[i] == kNone) out.changed.emplace_back(i, *notes[i]);
  }
  return out;
}

void forget_list_versions() {
  std::lock_guard lock(mu);
  kept.clear();
  series = new_series();
  minted = 0;
}

}  // namespace services::notes

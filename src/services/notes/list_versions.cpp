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
  // False when the unchanged entries are not in their former order, or an
  // id is listed twice: the change then cannot be told by ids and places.
  bool by_ids = true;
};

Match match(const Entries& before, const std::vector<NoteMetadata>& now) {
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
    if (!ids_now.insert(now[i].id).second) m.by_ids = false;
    const auto it = at.find(now[i].id);
    if (it != at.end() && *before[it->second] == now[i]) {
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

ListChange whole(const std::string& version, std::vector<NoteMetadata> listed) {
  ListChange out;
  out.version = version;
  out.notes = std::move(listed);
  return out;
}

}  // namespace

ListChange list_change(const std::filesystem::path& data_dir, std::vector<NoteMetadata> listed,
                       std::string_view held) {
  std::lock_guard lock(mu);
  const Version* newest = !kept.empty() && kept.back().data_dir == data_dir ? &kept.back() : nullptr;
  Match against_newest;
  if (newest) against_newest = match(newest->entries, listed);
  const bool held_is_newest = newest && newest->name == held;
  bool same_as_newest = newest && newest->entries.size() == listed.size();
  for (std::size_t i = 0; same_as_newest && i < listed.size(); ++i) same_as_newest = against_newest.source[i] == i;
  if (!same_as_newest) {
    // Entries equal to the newest version's are shared with it, so the few
    // versions kept cost about one list.
    Version next{series + "-" + std::to_string(++minted), data_dir, {}};
    next.entries.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const std::size_t j = newest ? against_newest.source[i] : kNone;
      next.entries.push_back(j != kNone ? newest->entries[j] : std::make_shared<const NoteMetadata>(listed[i]));
    }
    kept.push_back(std::move(next));
    if (kept.size() > kKept) kept.pop_front();
  }
  const Version& now = kept.back();

  const Version* from = nullptr;
  for (const Version& v : kept) {
    if (v.name == held && v.data_dir == data_dir) from = &v;
  }
  if (!from) return whole(now.name, std::move(listed));
  const Match m = held_is_newest ? std::move(against_newest) : match(from->entries, listed);
  // A change of most of the list is sent whole: it is hardly longer, and
  // the page then need not look through the list it holds.
  if (!m.by_ids || m.changed * 2 > listed.size()) return whole(now.name, std::move(listed));

  ListChange out;
  out.version = now.name;
  out.full = false;
  out.removed = m.removed;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (m.source[i] == kNone) out.changed.emplace_back(i, std::move(listed[i]));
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

/*
 * Translates the updater settings between JSON and records, and keeps the stored copy on disk. One
 * table of keys and member pointers drives reading and writing for both the file and the page, so
 * the two forms share their names and order. The functions that load or change the file take one
 * lock and go through load_locked, which gives a clamped record or recreates the file; the two
 * that change it then write the whole record back.
 */
#include "updater/settings.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <variant>

#include "core/text.hpp"
#include "json_io/atomic.hpp"
#include "updater/regular_file.hpp"

namespace updater {

namespace sj = core::strict_json;
namespace fs = std::filesystem;

namespace {

using OptTime = std::optional<core::Timestamp>;

using S = StoredUpdateSettings;
using D = UpdateSettingsDto;

// The page's record is the stored one with two members after them.
using Member = std::variant<bool S::*, std::uint32_t S::*, CheckSourcePreference S::*, DownloadSourcePreference S::*,
                            UpdateChannel S::*, OptTime S::*, bool D::*, std::optional<std::uint32_t> D::*>;

// Ties a JSON key to the member it fills; the variant's type later selects how the value is read
// and written.
struct Field {
  std::string_view key;
  Member member;
};

// Row order matters: it is the output order and the index shared with the spec arrays. The eight
// stored keys must stay first, since the file uses just that prefix.
const std::array<Field, 10> kPageFields{{
    {"autoCheck", &S::auto_check},
    {"autoDownload", &S::auto_download},
    {"checkIntervalHours", &S::check_interval_hours},
    {"checkSourcePreference", &S::check_source_preference},
    {"downloadSourcePreference", &S::download_source_preference},
    {"channel", &S::channel},
    {"allowPrerelease", &S::allow_prerelease},
    {"lastAutoCheckAt", &S::last_auto_check_at},
    {"hasMirrorChyanCdk", &D::has_mirror_chyan_cdk},
    {"mirrorChyanCdkLength", &D::mirror_chyan_cdk_length},
}};
constexpr std::size_t kStoredCount = 8;

// The file: every key optional, the array form may stop early.
const std::array<sj::FieldSpec, kStoredCount> kStoredSpecs = [] {
  std::array<sj::FieldSpec, kStoredCount> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = {kPageFields[i].key, false, false};
  return out;
}();

// The page: everything but the last check time and the key length is
// required; the array form needs all ten values.
const std::array<sj::FieldSpec, 10> kPageSpecs = [] {
  std::array<sj::FieldSpec, 10> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool optional = kPageFields[i].key == "lastAutoCheckAt" || kPageFields[i].key == "mirrorChyanCdkLength";
    // The time and the key length may be left out of the object form, yet the last flag still
    // demands their places in an array.
    out[i] = {kPageFields[i].key, !optional, true};
  }
  return out;
}();

// Members of the page's record are only ever read into a page record.
template <class R>
struct ReadInto {
  sj::Reader& r;
  R& rec;
  bool operator()(bool S::*m) const { return r.read_bool(rec.*m); }
  bool operator()(std::uint32_t S::*m) const { return r.read_u32(rec.*m); }
  template <NamedEnum E>
  bool operator()(E S::*m) const {
    return read_enum(r, rec.*m);
  }
  bool operator()(OptTime S::*m) const {
    std::optional<std::string> text;
    if (!r.read_optional_string(text)) return false;
    // A null clears the time, which auto_check_due later takes as never checked.
    if (!text) {
      (rec.*m).reset();
      return true;
    }
    auto t = core::parse_rfc3339(*text);
    if (!t) return r.fail("invalid value: string \"" + *text + "\", expected an RFC 3339 date and time with offset");
    rec.*m = *t;
    return true;
  }
  bool operator()(bool D::*m) const {
    // Lets the template compile for the stored record, which lacks this member; the stored specs
    // end before these rows, so the false is not reached there.
    if constexpr (std::is_same_v<R, D>) return r.read_bool(rec.*m);
    return false;
  }
  bool operator()(std::optional<std::uint32_t> D::*m) const {
    if constexpr (std::is_same_v<R, D>) return r.read_optional_u32(rec.*m);
    return false;
  }
};

// Writes the first rows of the table, as many as the count says, into an object that keeps
// insertion order: 8 for the file, 10 for the page.
template <class R>
nlohmann::ordered_json write(const R& rec, std::size_t count) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < count; ++i) {
    auto& slot = out[std::string(kPageFields[i].key)];
    std::visit(
        [&](auto m) {
          using Owner = std::conditional_t<std::is_same_v<decltype(m), bool D::*> ||
                                               std::is_same_v<decltype(m), std::optional<std::uint32_t> D::*>,
                                           D, S>;
          // A stored record has no such member, so the access below must not even be compiled for
          // it.
          if constexpr (std::is_same_v<Owner, D> && !std::is_same_v<R, D>) {
            return;
          } else {
            const auto& value = rec.*m;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, OptTime>) {
              slot = value ? nlohmann::ordered_json(core::format_rfc3339(*value)) : nlohmann::ordered_json(nullptr);
            } else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) {
              slot = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
            } else {
              slot = value;
            }
          }
        },
        kPageFields[i].member);
  }
  return out;
}

// The index handed back for a key picks the row in kPageFields, so the specs must list their keys
// in that table's order.
template <class R, std::size_t N>
bool read(sj::Reader& reader, std::string_view name, const std::array<sj::FieldSpec, N>& specs, R& out) {
  // Starting from defaults gives absent optional keys their values: a file holding an empty object
  // reads as auto_check true and an interval of 24.
  out = R{};
  std::vector<bool> present;
  return sj::read_struct(
      reader, name, specs, [&](std::size_t i) { return std::visit(ReadInto<R>{reader, out}, kPageFields[i].member); },
      present);
}

core::Result<UpdateSettingsDto> read_page(sj::Reader& reader) {
  UpdateSettingsDto dto;
  if (!read(reader, "struct UpdateSettingsDto", kPageSpecs, dto) || !reader.finish()) {
    return core::AppError::json(reader.error().text());
  }
  return dto;
}

}  // namespace

nlohmann::ordered_json StoredUpdateSettings::to_json() const { return write(*this, kStoredCount); }
nlohmann::ordered_json UpdateSettingsDto::to_json() const { return write(*this, kPageFields.size()); }

core::Result<UpdateSettingsDto> read_update_settings_dto(std::string_view text) {
  sj::Reader reader(text);
  return read_page(reader);
}

core::Result<UpdateSettingsDto> read_update_settings_dto_value(const nlohmann::json& value) {
  UpdateSettingsDto dto;
  auto error = sj::read_parsed(
      value, [&](sj::Reader& r) { return read(r, "struct UpdateSettingsDto", kPageSpecs, dto); });
  if (error) return core::AppError::json(error->text());
  return dto;
}

core::Result<StoredUpdateSettings> read_stored_update_settings(std::string_view text) {
  sj::Reader reader(text);
  StoredUpdateSettings s;
  if (!read(reader, "struct StoredUpdateSettings", kStoredSpecs, s) || !reader.finish()) {
    return core::AppError::json(reader.error().text());
  }
  return s;
}

namespace settings {

namespace {

core::Result<StoredUpdateSettings> write_defaults(const fs::path& file) {
  StoredUpdateSettings defaults;
  QP_TRY(json_io::write_json_atomic(file, defaults.to_json()));
  return defaults;
}

// The caller must hold file_mutex(): this may rename and rewrite the file as well as read it.
core::Result<StoredUpdateSettings> load_locked(const UpdatePaths& paths) {
  const fs::path file = paths.settings_path();
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return write_defaults(file);
  // A read error is returned here and leaves the file in place; only unusable content is moved
  // aside below.
  QP_TRY_ASSIGN(const std::string text, read_regular_file(file));
  // Bytes that are not UTF-8 are unreadable like bad JSON: the file is
  // moved aside rather than failing every load from now on.
  auto stored = core::is_valid_utf8(text) ? read_stored_update_settings(text)
                                          : core::Result<StoredUpdateSettings>(core::AppError());
  if (!stored.ok()) {
    // If the move fails, the defaults are not written, so the unreadable file is not overwritten.
    QP_TRY(rename_corrupt_file(file, "settings"));
    return write_defaults(file);
  }
  StoredUpdateSettings s = std::move(stored).value();
  // Only the returned record is clamped: a stored 0 is given as 1 and 1000 as 720, while the file
  // keeps its number until the next write.
  s.check_interval_hours = clamp_interval_hours(s.check_interval_hours);
  return s;
}

}  // namespace

std::mutex& file_mutex() {
  static std::mutex mu;
  return mu;
}

std::uint32_t clamp_interval_hours(std::uint32_t hours) {
  return hours < kMinIntervalHours ? kMinIntervalHours : hours > kMaxIntervalHours ? kMaxIntervalHours : hours;
}

core::Result<StoredUpdateSettings> load(const UpdatePaths& paths) {
  std::lock_guard lock(file_mutex());
  return load_locked(paths);
}

core::Result<StoredUpdateSettings> save_page_settings(const UpdatePaths& paths, const UpdateSettingsDto& page) {
  std::lock_guard lock(file_mutex());
  // load_locked rather than load: the mutex is not recursive and is already held.
  QP_TRY_ASSIGN(const StoredUpdateSettings current, load_locked(paths));
  // Copies only the stored part of the page record; the two key facts are dropped.
  StoredUpdateSettings next = page;
  next.check_interval_hours = clamp_interval_hours(page.check_interval_hours);
  // The page may hold a time from before the latest check, so its copy is ignored.
  next.last_auto_check_at = current.last_auto_check_at;
  QP_TRY(json_io::write_json_atomic(paths.settings_path(), next.to_json()));
  return next;
}

core::Result<StoredUpdateSettings> store_last_auto_check_at(const UpdatePaths& paths, core::Timestamp when) {
  std::lock_guard lock(file_mutex());
  QP_TRY_ASSIGN(StoredUpdateSettings current, load_locked(paths));
  current.last_auto_check_at = when;
  QP_TRY(json_io::write_json_atomic(paths.settings_path(), current.to_json()));
  return current;
}

core::Status rename_corrupt_file(const fs::path& path, std::string_view prefix) {
  struct stat st{};
  // lstat does not follow links, so a dangling link counts as present and is itself moved.
  if (::lstat(path.c_str(), &st) != 0) return {};
  const std::string name = std::string(prefix) + ".corrupt-" + core::format_compact_utc(core::now_utc()) + ".json";
  // Staying in the same directory spares the rename from crossing file systems.
  const fs::path target = path.has_parent_path() ? path.parent_path() / name : fs::path(name);
  if (std::rename(path.c_str(), target.c_str()) != 0) return core::AppError::io_errno(errno);
  return {};
}

}  // namespace settings
}  // namespace updater

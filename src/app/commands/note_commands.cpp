/*
 * Serves the page's commands for notes, categories, images and external files. A typical handler
 * takes its arguments from the call, opens the default store, lets the store do the work and turns
 * the result into JSON; a failed step ends it early with its error. Handlers that change notes or
 * categories take the store lock before anything else and send "notes-changed" only after the
 * store has succeeded. The note list is answered as ready text, either whole or as the changes
 * since a version the window holds.
 */
#include "app/commands/note_commands.hpp"

#include "app/commands/common.hpp"
#include "app/commands/external_files.hpp"
#include "app/commands/window_drag.hpp"
#include "core/ids.hpp"
#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "json_io/atomic.hpp"
#include "services/notes/config.hpp"
#include "services/notes/list_versions.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"

namespace app::commands {

namespace fs = std::filesystem;
using services::notes::default_store;
using services::notes::SaveNoteRequest;

namespace {

using Json = nlohmann::ordered_json;

SaveNoteRequest request_argument(const Args& args) {
  return args.record("request", [](const nlohmann::json& value) {
    auto request = services::notes::read_save_note_request(value);
    // record catches this and rethrows it as an ArgumentError that names the key "request" and the
    // command.
    if (!request.ok()) throw std::runtime_error(request.error().message);
    return std::move(request).value();
  });
}

template <class T>
Json to_json_value(const T& value) {
  Json j;
  // The unqualified call lets argument-dependent lookup find the to_json that stands beside T. It
  // fills an ordered_json, so members keep the order in which they were added.
  to_json(j, value);
  return j;
}

// Header names match without regard to case; values must be tabs or
// visible ASCII, taken unchanged.
core::Result<std::string> header_value(const framework::InvokeRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    // Only the header's own name is lowered here, so `name` must be passed in lower case already.
    if (core::ascii_lower(key) != name) continue;
    bool clean = true;
    for (unsigned char c : value) clean = clean && (c == '\t' || (c >= 0x20 && c <= 0x7E));
    if (clean) return value;
    // The first header of that name decides: when its value is refused, a later duplicate is not
    // tried and the answer is the same as for a missing header.
    break;
  }
  return core::AppError("invalidPayload", "missing " + name + " header");
}

// The extension after the last dot of the final component; a name whose
// only dot leads it has none.
std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // "a.tar.gz" gives "gz" and ".png" gives none, while "photo." gives an empty text, which is not
  // the same as none.
  return name.substr(dot + 1);
}

// The list version a window says it holds; none from a window that wants
// the bare list.
std::optional<std::string> held_list_version(const framework::InvokeRequest& request) {
  for (const auto& [key, value] : request.headers) {
    // A header that is present but empty still counts as a held version, so its sender gets the
    // versioned answer and not the bare list.
    if (core::ascii_lower(key) == "x-list-since") return value;
  }
  return std::nullopt;
}

// The list written out an entry at a time: as one tree, ten thousand
// entries would take about three times the text's size at once.
std::string list_text(const services::notes::NoteList& list) {
  std::string out = "[";
  for (const auto* note : list.notes) {
    // Anything beyond the opening bracket means an entry is already written, so the first gets no
    // comma and an empty list comes out as [].
    if (out.size() > 1) out += ',';
    out += framework::to_json_text(to_json_value(*note));
  }
  out += ']';
  return out;
}

std::string list_change_text(const services::notes::NoteList& list, services::notes::ListChange change,
                             const std::string& held) {
  if (change.full) {
    // Joined as text so that the whole list never becomes one tree; the version still passes
    // through Json to be quoted and escaped.
    return "{\"version\":" + framework::to_json_text(Json(change.version)) + ",\"notes\":" + list_text(list) + "}";
  }
  Json out{{"version", std::move(change.version)}};
  // Names the version these changes start from, so the window can tell which list they apply to.
  out["since"] = held;
  Json changed = Json::array();
  for (const auto& [at, note] : change.changed) changed.push_back(Json{{"at", at}, {"note", to_json_value(note)}});
  out["changed"] = std::move(changed);
  out["removed"] = Json(change.removed);
  return framework::to_json_text(out);
}

// A note file's version as the page compares it: the modification time in
// milliseconds (with the nanoseconds as a fraction) and the size. The
// answer of a save and a later look at the unchanged file are one number.
Json file_stat_json(const json_io::FileVersion& version) {
  constexpr std::int64_t kNanos = 1'000'000'000;
  // Split before converting, because nanoseconds since 1970 are near 1.7e18 and a double is exact
  // only up to 2^53, about 9.0e15. With 1700000000250000000 this gives 1700000000 s and 250000000
  // ns, hence 1700000000250.0 ms.
  const std::int64_t seconds = version.mtime_ns / kNanos, nanos = version.mtime_ns % kNanos;
  const double millis = static_cast<double>(seconds) * 1000.0 + static_cast<double>(nanos) / 1e6;
  // Times before 1970 are answered as 0, the same floor file_stamp uses for external files.
  return Json{{"modifiedAt", millis < 0 ? 0.0 : millis}, {"size", version.size}};
}

// A saved note as the page takes it: the note and the version of the file
// its save wrote, so the page never looks again to learn what it wrote.
Json saved_note_json(const services::notes::Note& note, const json_io::FileVersion& written) {
  Json out = to_json_value(note);
  out["fileStat"] = file_stat_json(written);
  return out;
}

}  // namespace

TextResult notes_list(const Call& call) {
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(const auto list, store.read_list());
  const auto held = held_list_version(call.request);
  // The header picks the shape of the answer: a plain array without it, an object with a version
  // when it is there.
  if (!held) return JsonText{list_text(*list)};
  return JsonText{list_change_text(*list, services::notes::list_change(store.data_dir, list, *held), *held)};
}

CommandResult notes_get(const Call& call) {
  const std::string id = call.args.text("id");
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(auto note, store.read_note(id));
  return to_json_value(note);
}

CommandResult notes_file_stat(const Call& call) {
  const std::string id = call.args.text("id");
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(fs::path path, store.note_file(id));
  // Every open editor asks this each second, so the file is looked at once.
  // Null when another program removed the file but the index still lists the
  // note: the editor holding it can then say that its text is on disk no more.
  auto version = json_io::stat_version(path);
  if (!version.ok()) {
    // Only a missing path becomes null; any other failure, such as a refused permission, stays an
    // error.
    if (version.error().names_missing_path()) return Json(nullptr);
    return std::move(version).error();
  }
  return file_stat_json(*version);
}

CommandResult notes_create(const Call& call) {
  // The lock lives until the handler returns, so the event below is emitted while it is still
  // held. Nothing that emit runs on this thread may call a changing command, or it would wait for
  // itself.
  const auto changing = hold_store_changes();
  SaveNoteRequest request = request_argument(call.args);
  QP_TRY_ASSIGN(auto store, default_store());
  // Filled in by the store during the save, and read only once the save has succeeded.
  json_io::FileVersion written;
  QP_TRY_ASSIGN(auto note, store.create_note(std::move(request), &written));
  notes_changed(call);
  return saved_note_json(note, written);
}

CommandResult notes_update(const Call& call) {
  const auto changing = hold_store_changes();
  // A missing or mistyped argument throws from here; unwinding releases the lock, and the store
  // has not been opened yet.
  const std::string id = call.args.text("id");
  SaveNoteRequest request = request_argument(call.args);
  QP_TRY_ASSIGN(auto store, default_store());
  json_io::FileVersion written;
  QP_TRY_ASSIGN(auto note, store.update_note(id, std::move(request), &written));
  notes_changed(call);
  return saved_note_json(note, written);
}

CommandResult notes_delete(const Call& call) {
  const auto changing = hold_store_changes();
  const std::string id = call.args.text("id");
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY(store.delete_note(id));
  notes_changed(call);
  return Json(nullptr);
}

CommandResult notes_move_category(const Call& call) {
  const auto changing = hold_store_changes();
  const std::string id = call.args.text("id");
  const std::string category = call.args.text("category");
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(auto meta, store.move_note_to_category(id, category));
  notes_changed(call);
  return to_json_value(meta);
}

CommandResult notes_import_markdown(const Call& call) {
  const auto changing = hold_store_changes();
  const std::string path_text = call.args.text("path");
  // An absent category and an empty one reach the store alike, as an empty text.
  const std::string category = call.args.optional_text("category").value_or("");
  QP_TRY_ASSIGN(fs::path path, path_from_text(path_text));
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(auto note, store.import_markdown_file(path, category));
  notes_changed(call);
  return to_json_value(note);
}

// Export is treated as a read of the store: it neither takes the lock nor sends "notes-changed".
CommandResult notes_export_markdown(const Call& call) {
  const std::string id = call.args.text("id");
  QP_TRY_ASSIGN(fs::path path, path_from_text(call.args.text("path")));
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY(store.export_markdown_file(id, path));
  return Json(nullptr);
}

CommandResult categories_list(const Call&) {
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(auto names, store.list_categories());
  return Json(names);
}

CommandResult categories_create(const Call& call) {
  const auto changing = hold_store_changes();
  const std::string name = call.args.text("name");
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY(store.create_category(name));
  notes_changed(call);
  return Json(nullptr);
}

CommandResult categories_rename(const Call& call) {
  const auto changing = hold_store_changes();
  const std::string old_name = call.args.text("oldName");
  const std::string new_name = call.args.text("newName");
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY(store.rename_category(old_name, new_name));
  notes_changed(call);
  return Json(nullptr);
}

CommandResult categories_delete(const Call& call) {
  const auto changing = hold_store_changes();
  const std::string name = call.args.text("name");
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY(store.delete_category(name));
  notes_changed(call);
  return Json(nullptr);
}

CommandResult images_save(const Call& call) {
  // The picture's bytes are the raw body, which leaves no room for JSON arguments, so the note id
  // and the extension come as headers. A body that is present but empty passes this check.
  if (!call.request.body) {
    return core::AppError("invalidPayload", "images_save expects a raw binary payload");
  }
  QP_TRY_ASSIGN(std::string note_id, header_value(call.request, "x-note-id"));
  QP_TRY_ASSIGN(std::string extension, header_value(call.request, "x-image-ext"));
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(std::string reference, store.save_image(note_id, *call.request.body, extension));
  return Json(reference);
}

CommandResult images_save_from_path(const Call& call) {
  const std::string note_id = call.args.text("noteId");
  QP_TRY_ASSIGN(fs::path path, path_from_text(call.args.text("filePath")));
  QP_TRY_ASSIGN(std::string bytes, services::notes::read_file_bytes(path));
  // The format is taken from the file's name alone; the bytes are not inspected here.
  std::string extension = extension_of(path).value_or("png");
  if (!core::is_valid_utf8(extension)) extension = "png";
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(std::string reference, store.save_image(note_id, bytes, extension));
  return Json(reference);
}

CommandResult images_clean_unused(const Call& call) {
  const std::string note_id = call.args.text("noteId");
  const std::string content = call.args.text("content");
  QP_TRY_ASSIGN(auto store, default_store());
  QP_TRY_ASSIGN(auto removed, store.clean_unused_images(note_id, content));
  return Json(removed);
}

CommandResult images_get_base_dir(const Call&) {
  QP_TRY_ASSIGN(auto store, default_store());
  const std::string dir = store.data_dir.string();
  // File names on Linux are plain bytes, while the JSON library refuses to write out text that is
  // not UTF-8. Checking here gives the page a clear error instead of a failure when the answer is
  // serialised.
  if (!core::is_valid_utf8(dir)) return core::AppError("path", "invalid data dir path");
  return Json(dir);
}

CommandResult copy_background_image(const Call& call) {
  const std::string source_text(core::trim_unicode(call.args.text("sourcePath")));
  QP_TRY_ASSIGN(fs::path source, path_from_text(source_text));
  std::error_code ec;
  // With the error code overload a failed look, for instance into a folder that may not be
  // searched, also counts as not found and does not throw.
  if (!fs::is_regular_file(source, ec)) {
    return core::AppError("invalidSource", "background image source not found");
  }
  QP_TRY_ASSIGN(auto store, default_store());
  const fs::path dir = store.backgrounds_dir();
  fs::create_directories(dir, ec);
  if (ec) return core::AppError::io(ec);
  // Loaded before the copy, so a configuration that cannot be read fails the command before a new
  // picture file is made.
  QP_TRY_ASSIGN(auto config, store.load_config());

  std::string extension = extension_of(source).value_or("");
  // Unlike images_save_from_path, this also covers a name that ends in a dot, whose extension is
  // empty.
  if (extension.empty() || !core::is_valid_utf8(extension)) extension = "png";
  const fs::path destination = dir / ("bg-" + core::new_uuid_v4() + "." + extension);
  // The none option reports an existing destination as an error and never overwrites it; the new
  // UUID in the name makes such a clash very unlikely.
  fs::copy_file(source, destination, fs::copy_options::none, ec);
  if (ec) return core::AppError::io(ec);

  // The previous picture goes only once the new copy exists, and never when
  // it is the chosen source itself or lies outside the backgrounds folder.
  if (!config.background_image_path.empty()) {
    const fs::path previous = config.background_image_path;
    // equivalent compares the files themselves and not their paths, so the source is recognised
    // even when it is reached through a link or another spelling.
    if (core::is_proper_descendant(dir, previous) && fs::is_regular_file(previous, ec) &&
        !fs::equivalent(previous, source, ec)) {
      // A failed removal is ignored on purpose: the new copy is ready, and the old one merely
      // stays in the folder.
      fs::remove(previous, ec);
    }
  }

  // The new path is only answered, not written to the configuration; until a save stores it there,
  // the configuration still names the previous picture.
  const std::string answer = destination.string();
  if (!core::is_valid_utf8(answer)) return core::AppError("path", "invalid destination path");
  return Json(answer);
}

CommandResult read_external_file(const Call& call) {
  QP_TRY_ASSIGN(fs::path path, path_from_text(call.args.text("path")));
  // The argument type picks the overload: a path selects the function that reads the file, a Call
  // selects this handler.
  QP_TRY_ASSIGN(std::string text, commands::read_external_file(path));
  return Json(text);
}

CommandResult save_external_file(const Call& call) {
  QP_TRY_ASSIGN(fs::path path, path_from_text(call.args.text("path")));
  const std::string content = call.args.text("content");
  // Reached only when the path has passed its check and the content is a string, so a bad argument
  // never touches the file.
  QP_TRY(commands::save_external_file(path, content));
  return Json(nullptr);
}

CommandResult get_file_modified_time(const Call& call) {
  QP_TRY_ASSIGN(fs::path path, path_from_text(call.args.text("path")));
  QP_TRY_ASSIGN(double millis, file_modified_millis(path));
  return Json(millis);
}

CommandResult take_startup_file(const Call& call) {
  auto file = call.ctx.desktop.take_startup_file();
  // Having no startup file is an ordinary answer, null, and not an error.
  if (!file) return Json(nullptr);
  return Json(*file);
}

CommandResult start_window_drag_with_offset(const Call& call) {
  const double dx = call.args.number("dx");
  const double dy = call.args.number("dy");
  // The window to drag is the one named by the request itself, so the page sends only the two
  // offsets as arguments.
  QP_TRY(commands::start_window_drag_with_offset(call.ctx.windows, call.request.window_label, dx, dy));
  return Json(nullptr);
}

}  // namespace app::commands

#include "app/commands/config_commands.hpp"
#include "app/commands/note_commands.hpp"
#include "app/commands/update_commands.hpp"
#include "app/commands/window_commands.hpp"
#include "app/dispatcher.hpp"

namespace app {

std::vector<Command> application_commands() {
  using namespace commands;
  return {
      // A long list is read and written out on a worker, so that one
      // window's reload never holds the others; the store is safe to read
      // beside the main thread's writes (each write replaces the index whole).
      {"notes_list", Mode::Async, notes_list},
      {"notes_get", Mode::Main, notes_get},
      {"notes_file_stat", Mode::Main, notes_file_stat},
      {"notes_create", Mode::Main, notes_create},
      // A save writes the whole index (megabytes for a large store, synced
      // to disk): on the main thread the windows could draw nothing meanwhile.
      {"notes_update", Mode::Async, notes_update},
      {"notes_delete", Mode::Main, notes_delete},
      {"notes_move_category", Mode::Main, notes_move_category},
      {"notes_import_markdown", Mode::Main, notes_import_markdown},
      {"notes_export_markdown", Mode::Main, notes_export_markdown},
      {"categories_list", Mode::Main, categories_list},
      {"categories_create", Mode::Main, categories_create},
      {"categories_rename", Mode::Main, categories_rename},
      {"categories_delete", Mode::Main, categories_delete},
      {"images_save", Mode::Main, images_save},
      {"images_save_from_path", Mode::Main, images_save_from_path},
      {"images_clean_unused", Mode::Main, images_clean_unused},
      {"images_get_base_dir", Mode::Main, images_get_base_dir},
      {"copy_background_image", Mode::Main, copy_background_image},
      {"read_external_file", Mode::Main, read_external_file},
      {"save_external_file", Mode::Main, save_external_file},
      {"get_file_modified_time", Mode::Main, get_file_modified_time},
      {"take_startup_file", Mode::Main, take_startup_file},
      {"config_get", Mode::Main, config_get},
      {"config_save", Mode::Main, config_save},
      {"config_migrate_data_dir", Mode::Main, config_migrate_data_dir},
      {"app_name", Mode::Main, app_name},
      {"global_shortcut_check", Mode::Main, global_shortcut_check},
      {"start_shortcut_recording", Mode::Main, start_shortcut_recording},
      {"stop_shortcut_recording", Mode::Main, stop_shortcut_recording},
      {"start_window_drag_with_offset", Mode::Main, start_window_drag_with_offset},
      {"update_check", Mode::Async, update_check},
      {"update_download", Mode::Async, update_download},
      {"update_install", Mode::Async, update_install},
      {"update_status", Mode::Main, update_status},
      {"update_cancel", Mode::Main, update_cancel},
      {"update_settings_get", Mode::Main, update_settings_get},
      {"update_settings_save", Mode::Main, update_settings_save},
      {"update_mirror_chyan_cdk_get", Mode::Main, update_mirror_chyan_cdk_get},
      {"update_mirror_chyan_cdk_set", Mode::Main, update_mirror_chyan_cdk_set},
      {"update_mirror_chyan_cdk_clear", Mode::Main, update_mirror_chyan_cdk_clear},
      {"update_install_prepare_report", Mode::Main, update_install_prepare_report},
      {"open_notepad_window", Mode::Async, open_notepad_window},
      {"recycle_notepad_window", Mode::Async, recycle_notepad_window},
      {"open_tile_window", Mode::Async, open_tile_window},
      {"toggle_tile_window", Mode::Async, toggle_tile_window},
      {"open_note_in_editor", Mode::Async, open_note_in_editor},
  };
}

}  // namespace app

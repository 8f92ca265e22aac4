#pragma once

#include "app/dispatcher.hpp"

namespace app::commands {

TextResult notes_list(const Call& call);
CommandResult notes_get(const Call& call);
CommandResult notes_file_stat(const Call& call);
CommandResult notes_create(const Call& call);
CommandResult notes_update(const Call& call);
CommandResult notes_delete(const Call& call);
CommandResult notes_move_category(const Call& call);
CommandResult notes_import_markdown(const Call& call);
CommandResult notes_export_markdown(const Call& call);
CommandResult categories_list(const Call& call);
CommandResult categories_create(const Call& call);
CommandResult categories_rename(const Call& call);
CommandResult categories_delete(const Call& call);

CommandResult images_save(const Call& call);
CommandResult images_save_from_path(const Call& call);
CommandResult images_clean_unused(const Call& call);
CommandResult images_get_base_dir(const Call& call);
CommandResult copy_background_image(const Call& call);

CommandResult read_external_file(const Call& call);
CommandResult save_external_file(const Call& call);
CommandResult get_file_modified_time(const Call& call);
CommandResult take_startup_file(const Call& call);
CommandResult start_window_drag_with_offset(const Call& call);

}  // namespace app::commands

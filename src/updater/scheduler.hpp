#pragma once

// Automatic update checks: 3 s after start, then a poll every 60 s counted
// from the end of the previous one; a check runs when "autoCheck" is on and
// the configured interval has passed since "lastAutoCheckAt".

#include <memory>

#include "core/result.hpp"
#include "core/time.hpp"
#include "updater/commands.hpp"
#include "updater/settings.hpp"

namespace updater::scheduler {

// True when a check is due at `now`. A clock set back before the last
// check waits until it has passed that time by the whole interval.
bool auto_check_due(const StoredUpdateSettings& settings, core::Timestamp now);

// One poll: nothing without a registered state or when no check is due; a
// busy task slot counts as success, so the due check is tried at the next
// poll. Other failures are returned.
core::Status poll_auto_check(UpdaterState* state, commands::UpdateHost& host, core::Timestamp now);

// Starts the thread, which runs until the process ends.
void start_auto_check_scheduler(std::shared_ptr<commands::UpdateHost> host,
                                std::shared_ptr<UpdaterState> state);

}  // namespace updater::scheduler

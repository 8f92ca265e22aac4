#include "app/update_host.hpp"

#include "desktop/runtime_state.hpp"

namespace app {

void ApplicationUpdateHost::mark_quitting() {
  if (auto runtime = app_.state().get<desktop::RuntimeState>()) runtime->quitting.exchange(true);
}

}  // namespace app

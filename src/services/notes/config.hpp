#pragma once

// The application configuration record (`AppConfig`), its strict reader and
// its two written forms. Filled in by the configuration module.

namespace services::notes {

struct AppConfig;

}  // namespace services::notes

#pragma once

// System-wide key combinations: what the desktop shell registers and the
// facility reports. The interface needs no display, so the shell's logic is
// tested with a stand-in; the X11 implementation is in gtk/.

#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace framework {

// A set of modifiers and one physical key, named by its code in the W3C UI
// Events code table ("KeyN", "Digit5", "F5", "Space", "BracketLeft").
struct Accelerator {
  enum Modifier : unsigned { Control = 1, Alt = 2, Shift = 4, Super = 8 };
  unsigned modifiers = 0;
  std::string code;

  bool operator==(const Accelerator&) const = default;
  // "Control+Alt+KeyN": the modifiers in a fixed order, then the code.
  std::string text() const;
};

class GlobalShortcuts {
 public:
  // Pressed or released, from the main thread.
  using Handler = std::function<void(const Accelerator&, bool pressed)>;

  virtual ~GlobalShortcuts() = default;
  // Fails when the key has no key on this keyboard, when it is ours already,
  // or when another client holds the combination.
  virtual core::Status register_accelerator(const Accelerator& accelerator) = 0;
  virtual core::Status unregister_accelerator(const Accelerator& accelerator) = 0;
  virtual core::Status unregister_all() = 0;
  virtual bool is_registered(const Accelerator& accelerator) const = 0;
};

// Grabs on the X server's root window, with the NumLock and CapsLock
// variants, so a combination fires whatever those locks are. On a display
// that is not X11 every registration fails with that reason.
core::Result<std::unique_ptr<GlobalShortcuts>> x11_global_shortcuts(GlobalShortcuts::Handler handler);

}  // namespace framework

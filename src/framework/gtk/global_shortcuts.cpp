// Global shortcuts on X11: passive grabs on the root window. A grab only
// matches the exact modifier state, so every combination is grabbed four
// times, with and without NumLock and CapsLock. Another client's grab makes
// ours fail with BadAccess, which is trapped and reported instead of ending
// the process the way Xlib's default error handler would.

#include "framework/global_shortcuts.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib's macro would rename our status type.
#undef Status

namespace framework {

namespace {

// Maps a code to the keysym used to find the physical key. Letters and digits are computed by
// offset, as their keysyms are consecutive: "KeyC" gives XK_a + 2, which is XK_c. Anything unknown
// gives NoSymbol.
KeySym keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') {
    return XK_0 + (code[5] - '0');
  }
  // Two or three characters cover F1 to F12. "F10" builds n as 1, then 10, and gives XK_F1 + 9;
  // "F0" and "F13" fall outside the range.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return NoSymbol;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return XK_F1 + (n - 1);
    return NoSymbol;
  }
  static constexpr std::array<std::pair<std::string_view, KeySym>, 25> kNamed = {{
      {"Space", XK_space},          {"Tab", XK_Tab},
      {"Enter", XK_Return},         {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},        {"Escape", XK_Escape},
      {"ArrowUp", XK_Up},           {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},       {"ArrowRight", XK_Right},
      {"Home", XK_Home},            {"End", XK_End},
      {"PageUp", XK_Prior},         {"PageDown", XK_Next},
      {"Backquote", XK_grave},      {"Backslash", XK_backslash},
      {"BracketLeft", XK_bracketleft}, {"BracketRight", XK_bracketright},
      {"Comma", XK_comma},          {"Equal", XK_equal},
      {"Minus", XK_minus},          {"Period", XK_period},
      {"Quote", XK_apostrophe},     {"Semicolon", XK_semicolon},
      {"Slash", XK_slash},
  }};
  for (const auto& [name, sym] : kNamed) {
    if (name == code) return sym;
  }
  return NoSymbol;
}

// Translates our bits into X masks, taking Alt as Mod1 and Super as Mod4. Control with Alt, 1 | 2,
// becomes ControlMask | Mod1Mask.
unsigned x_modifiers(unsigned modifiers) {
  unsigned m = 0;
  if (modifiers & Accelerator::Control) m |= ControlMask;
  if (modifiers & Accelerator::Alt) m |= Mod1Mask;
  if (modifiers & Accelerator::Shift) m |= ShiftMask;
  if (modifiers & Accelerator::Super) m |= Mod4Mask;
  return m;
}

// The modifiers that tell shortcuts apart. Lock bits are left out, so filter() can strip them from
// an event's state.
constexpr unsigned kRelevantModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

// Keeps the server's grabs and the grabs_ list in step: an entry is added once all four variants
// are granted, and filter() looks incoming keys up in that list.
class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  X11GlobalShortcuts(GdkDisplay* display, Handler handler)
      : gdk_display_(display), dpy_(gdk_x11_display_get_xdisplay(display)), handler_(std::move(handler)) {
    root_ = DefaultRootWindow(dpy_);
    numlock_mask_ = find_numlock_mask();
    // Key events of our passive grabs arrive on the root window.
    gdk_window_add_filter(nullptr, &X11GlobalShortcuts::filter, this);
  }
  // The filter goes first, so no event can reach this object while its grabs are being released.
  ~X11GlobalShortcuts() override {
    gdk_window_remove_filter(nullptr, &X11GlobalShortcuts::filter, this);
    (void)unregister_all();
  }

  core::Status register_accelerator(const Accelerator& a) override {
    if (is_registered(a)) return core::AppError::framework("the shortcut " + a.text() + " is already registered");
    const KeySym sym = keysym_for_code(a.code);
    // Zero is no valid keycode, so it stands both for an unknown code and for a key this keyboard
    // lacks.
    const KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    if (!keycode) return core::AppError::framework("the key " + a.code + " is not on this keyboard");
    const unsigned mods = x_modifiers(a.modifiers);
    // XGrabKey() returns before the server has answered. Popping the trap waits for the server, so
    // an error from any of the four requests is known there.
    gdk_x11_display_error_trap_push(gdk_display_);
    for (unsigned extra : lock_variants()) XGrabKey(dpy_, keycode, mods | extra, root_, False, GrabModeAsync, GrabModeAsync);
    const int error = gdk_x11_display_error_trap_pop(gdk_display_);
    if (error) {
      // Some of the four variants may have been granted before another was refused; releasing all
      // of them leaves nothing half-grabbed.
      ungrab(keycode, mods);
      char text[128] = "";
      XGetErrorText(dpy_, error, text, sizeof text);
      return core::AppError::framework("the shortcut " + a.text() + " is taken by another application (X error: " +
                                       text + ")");
    }
    grabs_.push_back({a, keycode, mods});
    return {};
  }

  core::Status unregister_accelerator(const Accelerator& a) override {
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
      if (it->accelerator == a) {
        const int error = ungrab(it->keycode, it->mods);
        // The entry goes even if the server reported an error, so the shortcut no longer fires and
        // may be registered again.
        grabs_.erase(it);
        if (error) return core::AppError::framework("the X server refused to release " + a.text());
        return {};
      }
    }
    return core::AppError::framework("the shortcut " + a.text() + " is not registered");
  }

  core::Status unregister_all() override {
    int error = 0;
    // One failure is remembered while the remaining grabs are still released.
    for (const auto& g : grabs_) error = ungrab(g.keycode, g.mods) ? 1 : error;
    grabs_.clear();
    if (error) return core::AppError::framework("the X server refused to release a shortcut");
    return {};
  }

  bool is_registered(const Accelerator& a) const override {
    for (const auto& g : grabs_) {
      if (g.accelerator == a) return true;
    }
    return false;
  }

 private:
  // Keycode and mask are stored as they were grabbed, so the release names the same key even if
  // the keyboard mapping has changed since.
  struct Grab {
    Accelerator accelerator;
    KeyCode keycode;
    unsigned mods;
  };

  // No lock, CapsLock, NumLock, and both. Grabbing and ungrabbing share this list so that they
  // cover the same combinations.
  std::array<unsigned, 4> lock_variants() const {
    return {0u, static_cast<unsigned>(LockMask), numlock_mask_, LockMask | numlock_mask_};
  }

  // Returns the X error code, or 0 when every release went through.
  int ungrab(KeyCode keycode, unsigned mods) {
    gdk_x11_display_error_trap_push(gdk_display_);
    for (unsigned extra : lock_variants()) XUngrabKey(dpy_, keycode, mods | extra, root_);
    return gdk_x11_display_error_trap_pop(gdk_display_);
  }

  // NumLock has no fixed modifier bit, so the server's table is searched for its key. The table
  // has eight rows, one per modifier, with max_keypermod keycodes each; a match in row 4 gives 1
  // << 4, which is Mod2Mask.
  unsigned find_numlock_mask() {
    unsigned mask = 0;
    const KeyCode numlock = XKeysymToKeycode(dpy_, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(dpy_);
    if (!map) return Mod2Mask;
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        // Unused slots hold 0, so without the test a keyboard lacking NumLock would match them.
        if (numlock && map->modifiermap[m * map->max_keypermod + k] == numlock) mask = 1u << m;
      }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
  }

  // Sees the native events before GDK handles them. `data` is the object that installed it.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11GlobalShortcuts*>(data);
    auto* ev = static_cast<XEvent*>(native);
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    // Installed for all windows, the filter also gets ordinary typing in our own ones, which must
    // pass on untouched.
    if (ev->xkey.window != self->root_) return GDK_FILTER_CONTINUE;
    // With CapsLock on, Control+Alt arrives as ControlMask | Mod1Mask | LockMask; the mask removes
    // the last bit, so it equals the stored mods.
    const unsigned mods = ev->xkey.state & kRelevantModifiers;
    for (const auto& g : self->grabs_) {
      if (g.keycode == ev->xkey.keycode && g.mods == mods) {
        const Accelerator a = g.accelerator;  // the handler may change the grabs
        if (self->handler_) self->handler_(a, ev->type == KeyPress);
        // Returns at once: the handler may have altered grabs_, which would make continuing the
        // loop invalid.
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* gdk_display_;
  Display* dpy_;
  ::Window root_;
  unsigned numlock_mask_ = Mod2Mask;
  Handler handler_;
  std::vector<Grab> grabs_;
};

// Where no X server is there to grab keys from (a Wayland session), every
// registration is refused with the reason, so the application still starts
// and the user is told why the shortcut does nothing.
class UnavailableShortcuts final : public GlobalShortcuts {
 public:
  core::Status register_accelerator(const Accelerator& a) override {
    return core::AppError::framework("the shortcut " + a.text() + " needs an X11 session");
  }
  core::Status unregister_accelerator(const Accelerator& a) override {
    return core::AppError::framework("the shortcut " + a.text() + " is not registered");
  }
  // Nothing can be registered here, so there is nothing to release and this succeeds.
  core::Status unregister_all() override { return {}; }
  bool is_registered(const Accelerator&) const override { return false; }
};

}  // namespace

// Picks the implementation from the default display. A missing or non-X11 display still gives a
// usable object, not an error, and the handler is then dropped because no key could reach it.
core::Result<std::unique_ptr<GlobalShortcuts>> x11_global_shortcuts(GlobalShortcuts::Handler handler) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::unique_ptr<GlobalShortcuts>(new UnavailableShortcuts);
  return std::unique_ptr<GlobalShortcuts>(new X11GlobalShortcuts(display, std::move(handler)));
}

}  // namespace framework

/*
 * Joins the set modifier bits in fixed order, so Shift with F5 reads "Shift+F5".
 */
#include "framework/global_shortcuts.hpp"

namespace framework {

std::string Accelerator::text() const {
  std::string out;
  if (modifiers & Control) out += "Control+";
  if (modifiers & Alt) out += "Alt+";
  if (modifiers & Shift) out += "Shift+";
  if (modifiers & Super) out += "Super+";
  return out + code;
}

}  // namespace framework

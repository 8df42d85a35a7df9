/*
 * Builds the text of a desktop entry from an application's configuration, without touching the
 * disk. LinuxDesktopEntry adds one line per key, falls back to general settings where the desktop
 * record is empty, and passes free text such as the name through EscapeDesktopValue so that it
 * stays on its own line.
 */
#include "core/installer/linux_desktop.h"

#include <set>

#include "util/text.h"

namespace vk {

std::string EscapeDesktopValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == ' ' && i == 0) {
      out += "\\s";
    } else if (IsControl(c)) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string LinuxDesktopEntry(const App& app, const std::string& packageName, bool hasIcon) {
  // Bundle, Linux and Installer are dereferenced without a check, so the caller must have an
  // installer record.
  const LinuxInstaller& installer = *app.Bundle->Linux->Installer;
  const DesktopEntry desktop = installer.Desktop.value_or(DesktopEntry{});
  const std::string comment = desktop.Comment.empty() ? app.Description : desktop.Comment;
  std::string categories = desktop.Categories.empty() ? "Utility;" : desktop.Categories;
  // The list must end with a semicolon: "Game;Network" becomes "Game;Network;".
  if (!categories.ends_with(';')) categories += ';';

  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + EscapeDesktopValue(app.Name) + "\n";
  if (!comment.empty()) text += "Comment=" + EscapeDesktopValue(comment) + "\n";
  // The package name holds only characters that need no quoting in Exec.
  text += "Exec=/usr/bin/" + packageName + " %U\n";
  if (hasIcon) text += "Icon=" + packageName + "\n";
  text += "Terminal=false\n";
  text += "Categories=" + categories + "\n";
  text += "StartupWMClass=" + EscapeDesktopValue(desktop.StartupWMClass.empty() ? app.Name : desktop.StartupWMClass) +
          "\n";
  std::string mimeTypes;
  std::set<std::string> seen;
  for (const std::string& scheme : app.Schemes) {
    // Schemes are matched without regard to case.
    const std::string s = ToLower(Trim(scheme));
    // The set holds the trimmed, lower-case form, so " hello ", "HELLO", "" and "hello-2" give two
    // types, in configuration order.
    if (s.empty() || !seen.insert(s).second) continue;
    mimeTypes += "x-scheme-handler/" + s + ";";
  }
  if (!mimeTypes.empty()) text += "MimeType=" + mimeTypes + "\n";
  return text;
}

}  // namespace vk

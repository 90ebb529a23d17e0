// Mnemonic marks, and the accelerator grammar: modifiers before the last "+",
// then one key.
#include "tarnwick/platform/menu_text/menu_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tarnwick::platform::menu_text {
namespace {

// The result is a view into the caller's text, so it lives only as long as that text, and blank
// input gives an empty view. The casts here and below matter because the cctype functions are
// undefined for negative char values, which bytes above 0x7f can be.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The assignments double as the return value: true means the token was a modifier and its flag is
// now set. Repeating a modifier is harmless, since the flag is merely set again.
bool apply_modifier(std::string_view token, Shortcut& shortcut) {
  for (std::string_view name : {"CmdOrCtrl", "CmdOrControl", "CommandOrCtrl", "CommandOrControl",
                                "Cmd", "Command", "Super"})
    if (equals_ignoring_case(token, name))
      return shortcut.command = true;
  for (std::string_view name : {"Ctrl", "Control"})
    if (equals_ignoring_case(token, name))
      return shortcut.control = true;
  for (std::string_view name : {"Alt", "Option"})
    if (equals_ignoring_case(token, name))
      return shortcut.option = true;
  if (equals_ignoring_case(token, "Shift"))
    return shortcut.shift = true;
  return false;
}

// Key names and the GTK key each stands for. Single characters are handled
// apart.
struct KeyName {
  // Matched ignoring case against what the page wrote.
  std::string_view name;
  // The spelling stored in Shortcut::key; gtk_accelerator later compares it exactly, case
  // included.
  std::string_view canonical;
  std::string_view gtk;
};

// Several names may share one canonical key, as "Esc" and "Escape" do. gtk_accelerator takes the
// first row with a given canonical key, so such rows must agree on the GTK name. Rows whose
// canonical key is a single symbol serve parsing only, because gtk_accelerator looks symbols up in
// kPunctuationGtk.
constexpr KeyName kNamedKeys[] = {
    {"Up", "ArrowUp", "Up"},
    {"Down", "ArrowDown", "Down"},
    {"Left", "ArrowLeft", "Left"},
    {"Right", "ArrowRight", "Right"},
    {"ArrowUp", "ArrowUp", "Up"},
    {"ArrowDown", "ArrowDown", "Down"},
    {"ArrowLeft", "ArrowLeft", "Left"},
    {"ArrowRight", "ArrowRight", "Right"},
    {"Home", "Home", "Home"},
    {"End", "End", "End"},
    {"PageUp", "PageUp", "Page_Up"},
    {"PageDown", "PageDown", "Page_Down"},
    {"Enter", "Enter", "Return"},
    {"Space", "Space", "space"},
    {"Tab", "Tab", "Tab"},
    {"Backspace", "Backspace", "BackSpace"},
    {"Delete", "Delete", "Delete"},
    {"Insert", "Insert", "Insert"},
    {"Esc", "Escape", "Escape"},
    {"Escape", "Escape", "Escape"},
    {"CapsLock", "CapsLock", "Caps_Lock"},
    {"NumLock", "NumLock", "Num_Lock"},
    {"ScrollLock", "ScrollLock", "Scroll_Lock"},
    {"PrintScreen", "PrintScreen", "Print"},
    {"Backquote", "`", "grave"},
    {"Backslash", "\\", "backslash"},
    {"BracketLeft", "[", "bracketleft"},
    {"BracketRight", "]", "bracketright"},
    {"Comma", ",", "comma"},
    {"Equal", "=", "equal"},
    {"Minus", "-", "minus"},
    {"Period", ".", "period"},
    {"Quote", "'", "apostrophe"},
    {"Semicolon", ";", "semicolon"},
    {"Slash", "/", "slash"},
    {"NumAdd", "NumAdd", "KP_Add"},
    {"NumpadAdd", "NumAdd", "KP_Add"},
    {"NumPlus", "NumAdd", "KP_Add"},
    {"NumpadPlus", "NumAdd", "KP_Add"},
    {"NumSubtract", "NumSubtract", "KP_Subtract"},
    {"NumpadSubtract", "NumSubtract", "KP_Subtract"},
    {"NumMultiply", "NumMultiply", "KP_Multiply"},
    {"NumpadMultiply", "NumMultiply", "KP_Multiply"},
    {"NumDivide", "NumDivide", "KP_Divide"},
    {"NumpadDivide", "NumDivide", "KP_Divide"},
    {"NumDecimal", "NumDecimal", "KP_Decimal"},
    {"NumpadDecimal", "NumDecimal", "KP_Decimal"},
    {"NumEnter", "NumEnter", "KP_Enter"},
    {"NumpadEnter", "NumEnter", "KP_Enter"},
    {"NumEqual", "NumEqual", "KP_Equal"},
    {"NumpadEqual", "NumEqual", "KP_Equal"},
    {"VolumeUp", "VolumeUp", "XF86AudioRaiseVolume"},
    {"VolumeDown", "VolumeDown", "XF86AudioLowerVolume"},
    {"VolumeMute", "VolumeMute", "XF86AudioMute"},
    {"AudioVolumeUp", "VolumeUp", "XF86AudioRaiseVolume"},
    {"AudioVolumeDown", "VolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeMute", "VolumeMute", "XF86AudioMute"},
};

// Each symbol accepted here needs a pair in kPunctuationGtk; without one, gtk_accelerator would
// write the bare symbol instead of its key name.
constexpr std::string_view kPunctuation = "`-=[]\\;',./";
constexpr std::pair<char, std::string_view> kPunctuationGtk[] = {
    {'`', "grave"},        {'-', "minus"},      {'=', "equal"},     {'[', "bracketleft"},
    {']', "bracketright"}, {'\\', "backslash"}, {';', "semicolon"}, {'\'', "apostrophe"},
    {',', "comma"},        {'.', "period"},     {'/', "slash"}};

// Brings different spellings to one form, so "k", "K" and "KeyK" all become "K". The patterned
// names are tried before the table, and a name that misses its pattern still reaches it: "NumAdd"
// leaves "Add" after "Num", which is no single digit, and is then found as a row. An empty key
// matches nothing and gives nullopt.
std::optional<std::string> canonical_key(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (std::isalpha(static_cast<unsigned char>(c)))
      return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        kPunctuation.find(c) != std::string_view::npos)
      return std::string(1, c);
    return std::nullopt;
  }
  // Gives what follows the prefix, ignoring the prefix's case, or nullopt when nothing follows it.
  auto suffix_after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (key.size() <= prefix.size() || !equals_ignoring_case(key.substr(0, prefix.size()), prefix))
      return std::nullopt;
    return key.substr(prefix.size());
  };
  if (auto rest = suffix_after("Key");
      rest && rest->size() == 1 && std::isalpha(static_cast<unsigned char>((*rest)[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>((*rest)[0]))));
  if (auto rest = suffix_after("Digit");
      rest && rest->size() == 1 && std::isdigit(static_cast<unsigned char>((*rest)[0])))
    return std::string(*rest);
  for (std::string_view prefix : {"Numpad", "Num"}) {
    if (auto rest = suffix_after(prefix);
        rest && rest->size() == 1 && std::isdigit(static_cast<unsigned char>((*rest)[0])))
      return "Num" + std::string(*rest);
  }
  // Allowing two digits at most keeps std::stoi from overflowing. "f5" becomes "F5", while "F05"
  // and "F25" fail the checks below, find no row in the table and are refused.
  if (auto rest = suffix_after("F"); rest && !rest->empty() && rest->size() <= 2 &&
                                     std::all_of(rest->begin(), rest->end(), [](char c) {
                                       return std::isdigit(static_cast<unsigned char>(c));
                                     })) {
    const int n = std::stoi(std::string(*rest));
    if ((*rest)[0] != '0' && n >= 1 && n <= 24)
      return "F" + std::to_string(n);
  }
  for (const auto& named : kNamedKeys)
    if (equals_ignoring_case(key, named.name))
      return std::string(named.canonical);
  return std::nullopt;
}

}  // namespace

std::string display_title(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] != '&') {
      out += title[i];
    } else if (i + 1 < title.size() && title[i + 1] == '&') {
      out += '&';
      // Steps over the second "&" so that it cannot start another pair: "&&&&" shows "&&", where
      // without this step it would show three.
      ++i;
    }
  }
  return out;
}

std::optional<Shortcut> parse_accelerator(std::string_view text) {
  text = trim(text);
  if (text.empty())
    return std::nullopt;
  Shortcut shortcut;
  // Splitting at the last "+" means that "+" itself cannot be a key: "Ctrl++" leaves an empty key
  // and an empty modifier token, and is refused. Text without any "+" is a key alone, such as
  // "F5".
  const auto last_plus = text.rfind('+');
  std::string_view key = text;
  if (last_plus != std::string_view::npos) {
    key = trim(text.substr(last_plus + 1));
    std::string_view modifiers = text.substr(0, last_plus);
    for (;;) {
      const auto plus = modifiers.find('+');
      // On the last token plus is npos, and substr then takes all that remains.
      const std::string_view token = trim(modifiers.substr(0, plus));
      // Flags set by earlier tokens are dropped along with the local shortcut, so a caller never
      // gets a half-read one.
      if (token.empty() || !apply_modifier(token, shortcut))
        return std::nullopt;
      if (plus == std::string_view::npos)
        break;
      modifiers.remove_prefix(plus + 1);
    }
  }
  auto canonical = canonical_key(key);
  if (!canonical)
    return std::nullopt;
  shortcut.key = std::move(*canonical);
  return shortcut;
}

std::optional<Shortcut> standard_shortcut(StandardKind kind) {
  switch (kind) {
    case StandardKind::quit:
      return Shortcut{.command = true, .key = "Q"};
    case StandardKind::minimize:
      return Shortcut{.command = true, .key = "M"};
    case StandardKind::close_window:
      return Shortcut{.command = true, .shift = true, .key = "W"};
    default:
      return std::nullopt;
  }
}

// Expects the key in the form canonical_key produces. For example, command and shift with "]" give
// "<Primary><Shift>bracketright".
std::string gtk_accelerator(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.command)
    out += "<Primary>";
  // With both flags set, only "<Primary>" is written, as it already means Control here.
  if (shortcut.control && !shortcut.command)
    out += "<Control>";
  if (shortcut.option)
    out += "<Alt>";
  if (shortcut.shift)
    out += "<Shift>";
  const std::string& key = shortcut.key;
  if (key.size() == 1) {
    const char c = key[0];
    for (const auto& [symbol, name] : kPunctuationGtk)
      if (symbol == c)
        return out + std::string(name);
    // Letters are stored in upper case but written in lower case, so "Q" becomes "q"; digits pass
    // unchanged.
    return out + static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Only the keypad digits have this length: "Num5" becomes "KP_5", while "NumAdd" goes on to the
  // table.
  if (key.starts_with("Num") && key.size() == 4)
    return out + "KP_" + key.substr(3);
  // Reading key[1] is within bounds because one-character keys, the letter "F" included, have
  // returned above.
  if (key.starts_with("F") && key.size() <= 3 && std::isdigit(static_cast<unsigned char>(key[1])))
    return out + key;
  for (const auto& named : kNamedKeys)
    if (named.canonical == key)
      return out + std::string(named.gtk);
  return out + key;
}

}  // namespace tarnwick::platform::menu_text

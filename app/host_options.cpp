/*
 * Turns the command line into HostOptions and forms the usage and help texts. Parsing takes two
 * passes: the first looks only for a version or help request, the second reads the arguments in
 * order and stops at the first usage error with its problem text. RowOf matches an argument to a
 * row of the option table, and OptionOf turns that row into the value the parser branches on.
 */
#include "app/host_options.h"

#include <string_view>

namespace pellamy {
namespace {

constexpr char kUsage[] =
    "usage: pellamy [--settings FILE] [--trust] [MODULE]\n"
    "       pellamy [--settings FILE] --watch SOURCE   build SOURCE, run it, reload it on saves\n"
    "\n"
    "A module draws its character, shows its menus and dialogs, plays sounds and keeps\n"
    "values in its settings files. Before a module may start programs (which can do\n"
    "anything with your rights), pellamy asks; the answer is kept for that very file.\n"
    "No question is asked for the samples installed with pellamy, for a module built\n"
    "by --watch from your own source, and for a module named after --trust.\n";

// Expanded from the same list as kHostOptionRows, so an enumerator's number equals its row's
// index; OptionOf rests on that.
enum class Option {
#define PELLAMY_HOST_OPTION_ID(id, spelling, value, help) id,
  PELLAMY_HOST_OPTIONS(PELLAMY_HOST_OPTION_ID)
#undef PELLAMY_HOST_OPTION_ID
};

constexpr size_t kHelpWidth = 78;
constexpr char kHelpIndent[] = "      ";

// The row an argument names: the spelling alone, or with "=" and a value
// for an option that takes one (value then points past the "=").
const HostOptionRow* RowOf(std::string_view arg, std::string_view& value, bool& hasValue) {
  for (const HostOptionRow& row : kHostOptionRows) {
    const std::string_view spelling = row.spelling;
    if (arg == spelling) {
      hasValue = false;
      return &row;
    }
    // An option without a value matches only by its bare spelling, so --trust=x finds no row and
    // is reported as unknown. For --settings=a.ini the character at index 10, just past the
    // spelling, is '=' and value becomes a.ini.
    if (*row.value != '\0' && arg.size() > spelling.size() &&
        arg.substr(0, spelling.size()) == spelling && arg[spelling.size()] == '=') {
      value = arg.substr(spelling.size() + 1);
      hasValue = true;
      return &row;
    }
  }
  return nullptr;
}

Option OptionOf(const HostOptionRow* row) { return static_cast<Option>(row - kHostOptionRows); }

// Words filled into lines of kHelpWidth after the indent.
void AppendWrapped(std::string& out, std::string_view text) {
  size_t column = 0;
  while (!text.empty()) {
    const size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The 1 is the blank before the word, and column counts the indent too: at column 70 a word of
    // 7 letters ends at 78 and stays, one of 8 starts a new line.
    if (column > 0 && column + 1 + word.size() > kHelpWidth) {
      out += '\n';
      column = 0;
    }
    if (column == 0) {
      out += kHelpIndent;
      // sizeof counts the terminating zero as well, so a fresh line starts at column 6.
      column = sizeof kHelpIndent - 1;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  out += '\n';
}

}  // namespace

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& problem) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    std::string_view value;
    bool hasValue = false;
    const HostOptionRow* row = RowOf(arg, value, hasValue);
    if (row == nullptr || hasValue) continue;
    if (OptionOf(row) == Option::Version) options.version = true;
    if (OptionOf(row) == Option::Help) options.help = true;
    if (options.version || options.help) return true;
  }

  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string_view value;
    bool hasValue = false;
    const HostOptionRow* row = optionsDone ? nullptr : RowOf(arg, value, hasValue);
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (row != nullptr && *row->value != '\0') {
      std::string taken(value);
      // Stepping i keeps the loop from reading the value again as a module. Whatever stands there
      // is taken, even an argument that starts with a dash. When nothing follows, or for --watch=
      // with nothing after it, taken stays empty and is refused below.
      if (!hasValue && i + 1 < args.size()) taken = args[++i];
      if (taken.empty()) {
        problem = std::string(row->spelling) + " needs " + row->value;
        return false;
      }
      (OptionOf(row) == Option::Settings ? options.settings : options.watch) = taken;
    } else if (row != nullptr && OptionOf(row) == Option::Trust) {
      options.trust = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here but counts as a module name, and so does an argument with a
      // leading dash once "--" has ended the options.
      problem = "unknown option '" + arg + "'";
      return false;
    } else if (!options.module.empty() || !options.watch.empty()) {
      problem = "more than one module given";
      return false;
    } else {
      options.module = arg;
    }
  }
  // The loop refuses a module that follows --watch; this catches the other order, a module first
  // and --watch after it.
  if (!options.watch.empty() && !options.module.empty()) {
    problem = "more than one module given";
    return false;
  }
  // Tested after the loop because the module may stand behind --trust. A watched source does not
  // satisfy it.
  if (options.trust && options.module.empty()) {
    problem = "--trust needs MODULE";
    return false;
  }
  return true;
}

std::string HostUsage() { return kUsage; }

std::string HostHelp() {
  std::string help = kUsage;
  help += "\noptions:\n";
  for (const HostOptionRow& row : kHostOptionRows) {
    help += "  ";
    help += row.spelling;
    if (*row.value != '\0') {
      help += ' ';
      help += row.value;
    }
    help += '\n';
    AppendWrapped(help, row.help);
  }
  return help;
}

}  // namespace pellamy

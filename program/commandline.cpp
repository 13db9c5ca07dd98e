/*
 * Turns argv into a CommandLine record and answers the requests that need no editor.
 * ParseCommandLine runs ParseArguments over the option table; the first thing it cannot accept
 * ends the parse with a kUsageError record, so parsing itself prints nothing. The caller passes
 * the record to AnswerCommandLine, which prints help, version, colour codes or the usage error and
 * returns the exit code. The last three functions deal with directories: they spot one given as an
 * export file, refuse it, and move the process into DIR. Nothing is kept between calls apart from
 * the process's own state: standard output, the SIGPIPE setting and the current directory.
 */
#include "program/commandline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/printable.h"
#include "dosfile/doscall.h"
#include "program/colourcodes.h"

#ifndef VMONEDIT_VERSION
#error "VMONEDIT_VERSION must come from the build"
#endif

namespace {

// ===== The options =========================================================

// One line per option; the help is drawn from this table too.
constexpr CommandOption kOptions[] = {
    {"--help", CommandAction::kHelp, OptionValue::kNone, nullptr, "print this help and end"},
    {"--version", CommandAction::kVersion, OptionValue::kNone, nullptr, "print the version and end"},
    {"--export", CommandAction::kExport, OptionValue::kOptional, "FILE",
     "write the monsters as CSV to FILE, or to standard output"},
    {"--import", CommandAction::kImport, OptionValue::kRequired, "FILE",
     "read monsters from a CSV FILE (- for standard input)"},
    {"--dry-run", CommandAction::kImport, OptionValue::kNone, nullptr,
     "with --import: show the changes as CSV, change nothing", true},
    {"--check", CommandAction::kCheck, OptionValue::kNone, nullptr,
     "list the faults of the monster file, one a line"},
    {"--strict", CommandAction::kCheck, OptionValue::kNone, nullptr,
     "with --check: list the notes too (no faults)", true},
    {"--codes", CommandAction::kCodes, OptionValue::kNone, nullptr,
     "show the colour codes a text may hold, and what each does"},
    {"--diff", CommandAction::kDiff, OptionValue::kRequired, "OTHER",
     "what OTHER (a file, game DIR or run N) would change here"},
    {"--history", CommandAction::kHistory, OptionValue::kNone, nullptr,
     "list the runs that changed the monster file, numbered"},
    {"--restore", CommandAction::kRestore, OptionValue::kRequired, "N",
     "put the monster file back as it was before run N"},
    {"--find", CommandAction::kFind, OptionValue::kRequired, "TEXT",
     "slot and name of each monster whose name holds TEXT", false, true},
};
// Derived from the table, so a new row reaches both the parser and the help without a second edit.
constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

constexpr const char* kUsageLine = "Usage: vmonedit [OPTION] [DIR]";

// ===== Parsing =============================================================

CommandLine UsageError(const char* error, const char* culprit, const char* partner = nullptr) {
  // Starts from a fresh record, so a directory or value already read before the error does not
  // travel with it.
  CommandLine wrong;
  wrong.action = CommandAction::kUsageError;
  wrong.error = error;
  wrong.culprit = culprit;
  wrong.partner = partner;
  return wrong;
}

// The option, not a modifier, that asks for `action`.
const char* OptionFor(CommandAction action, const CommandOption* options, int option_count) {
  // Modifiers share their action with the option they belong to: --dry-run also carries kImport.
  // Skipping them makes the message name --import whatever the order of the rows.
  for (int i = 0; i < option_count; ++i)
    if (options[i].action == action && !options[i].modifier) return options[i].name;
  // Reached when a table holds a modifier but no plain option with its action; the message still
  // gets a printable text.
  return "another option";
}

// The option that `arg` names, up to an "=" if it has one; null when none.
const CommandOption* FindOption(const char* arg, const CommandOption* options, int option_count) {
  // For "--export=a.csv" the compared length is 8, the part before the "=". Lengths must be equal
  // before the characters are compared, so an abbreviation such as "--exp" matches nothing.
  const char* equals = std::strchr(arg, '=');
  const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
  for (int i = 0; i < option_count; ++i)
    if (std::strlen(options[i].name) == length && std::strncmp(options[i].name, arg, length) == 0)
      return &options[i];
  return nullptr;
}

// A lone "-" is not an option, which lets it stand for a standard stream as a value. An empty
// argument is not one either: the first test fails and arg[1] is not read.
bool LooksLikeOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

// ===== Help ================================================================

// "--name", "--name VALUE" or "--name [VALUE]", as the help shows it.
std::string Synopsis(const CommandOption& option) {
  std::string text = option.name;
  if (option.value == OptionValue::kRequired) text = text + " " + option.value_name;
  if (option.value == OptionValue::kOptional) text = text + " [" + option.value_name + "]";
  return text;
}

void PrintHelp() {
  std::printf("%s\n", kUsageLine);
  std::printf(
      "Edits the monsters of the VARN game in DIR, or in the current directory:\n"
      "the monster file VENEMY.DAT, on an 80 by 25 colour text screen.\n\n");
  // The left column is 20 wide; the longest synopsis, "--export [FILE]", takes 15. A longer one
  // would not be cut but would push its help text out of line.
  for (const CommandOption& option : kOptions)
    std::printf("  %-20s %s\n", Synopsis(option).c_str(), option.help);
  std::printf(
      "\nA value comes before DIR: vmonedit --export FILE DIR; to write DIR's monsters\n"
      "to standard output: vmonedit --export - DIR.\n");
  std::printf(
      "\nA backtick and a character make a colour code in a name, weapon or death\n"
      "text: --codes shows them in their colours, and vmonedit(1) lists them.\n");
  std::printf(
      "\nAt the edit screen's name question, #N (N from 1 to 132) opens slot N when\n"
      "no monster has that name: beyond a search by name, so that every monster\n"
      "can be reached.\n");
  std::printf(
      "\nExit codes: 0 done; 1 no terminal, a refusal, a table with errors, a failed\n"
      "table file, faults found by --check, or nothing found by --find;\n"
      "2 the command line was not understood;\n"
      "3 DIR cannot be entered; 255 the quit key, SIGINT, SIGTERM, SIGHUP or the\n"
      "terminal gone (other signals end it as themselves);\n"
      "any other, a failed file operation. See vmonedit(1).\n");
}

// An answer that did not reach its reader must not look like success:
// "vmonedit --help > /dev/full" says so and ends with 1.
int FinishAnswer() {
  // Both tests are needed: fflush reports the failure of what was still buffered, while ferror
  // remembers a write that failed earlier, when the buffer filled during printing.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  (void)std::fputs("vmonedit: cannot write the answer to standard output\n", stderr);
  return 1;
}

}  // namespace

// ===== Reading the command line ============================================

CommandLine ParseArguments(int argc, const char* const* argv, const CommandOption* options, int option_count) {
  // Example: "--dry-run --import new.csv game" stores the modifier, then the option, whose value
  // step moves i past new.csv; game is left for DIR, and the check after the loop sets modified.
  CommandLine command;
  bool option_seen = false;
  bool only_dir = false;                    // after "--"
  const CommandOption* modifier = nullptr;  // the modifier given, if any
  const char* modifier_arg = nullptr;       // ... as it was typed
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!only_dir && std::strcmp(arg, "--") == 0) {
      only_dir = true;
      continue;
    }
    // After "--" this branch takes everything, including a second "--", which is then a directory
    // name.
    if (only_dir || !LooksLikeOption(arg)) {
      if (command.game_dir != nullptr) return UsageError("more than one directory", arg);
      command.game_dir = arg;
      continue;
    }
    const CommandOption* option = FindOption(arg, options, option_count);
    if (option == nullptr) return UsageError("unknown option", arg);
    // Modifiers leave option_seen alone, so they may stand before or after their option and do not
    // count as the one option allowed.
    if (option->modifier) {
      if (modifier != nullptr) return UsageError("given twice", arg);
      if (std::strchr(arg, '=') != nullptr) return UsageError("takes no value", arg);
      modifier = option;
      modifier_arg = arg;
      continue;
    }
    if (option_seen) return UsageError("one option at a time", arg);
    option_seen = true;
    command.action = option->action;
    const char* equals = std::strchr(arg, '=');
    if (equals != nullptr) {
      if (option->value == OptionValue::kNone) return UsageError("takes no value", arg);
      // Points into argv just past the "=". "--export=" therefore gives an empty text, not null,
      // and the check below turns it away.
      command.value = equals + 1;
    } else if (option->value == OptionValue::kRequired) {
      if (i + 1 >= argc) return UsageError("needs a value", arg);
      // A required value is taken whatever it looks like, so "--import --dry-run" reads
      // "--dry-run" as the file name. Advancing i keeps the value from being read again as DIR.
      command.value = argv[++i];
    } else if (option->value == OptionValue::kOptional && i + 1 < argc && !LooksLikeOption(argv[i + 1])) {
      // In "--export game" the word game becomes the value, not DIR; NamesADirectory lets the
      // caller notice that case.
      command.value = argv[++i];
    }
    // An empty FILE would be refused later as a file called "", in words
    // that name nothing.
    if (command.value != nullptr && command.value[0] == '\0' && !option->empty_value)
      return UsageError("needs a value", arg);
  }
  // Checked after the loop because the modifier's option may come later on the line. The
  // option_seen test matters since action starts as kEdit even when no option was given.
  if (modifier != nullptr) {
    if (!option_seen || command.action != modifier->action)
      return UsageError("goes only with", modifier_arg, OptionFor(modifier->action, options, option_count));
    command.modified = true;
  }
  return command;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  return ParseArguments(argc, argv, kOptions, kOptionCount);
}

// ===== Answering it ========================================================

int AnswerCommandLine(const CommandLine& command) {
  // A reader that went away is a failed write, answered with 1 as a full
  // disk is, not a death by SIGPIPE.
  if (command.action == CommandAction::kHelp || command.action == CommandAction::kVersion)
    (void)std::signal(SIGPIPE, SIG_IGN);
  // No default label: a compiler that warns about unhandled enumerators can then point here when
  // an action is added.
  switch (command.action) {
    case CommandAction::kHelp:
      PrintHelp();
      return FinishAnswer();
    // PrintColourCodes ignores SIGPIPE and checks its output itself, so neither is done for it
    // here.
    case CommandAction::kCodes:
      return PrintColourCodes();
    case CommandAction::kVersion:
      (void)std::printf("vmonedit %s\nCopyright (c) 2026 the vmonedit developers; MIT licence.\n",
                        VMONEDIT_VERSION);
      return FinishAnswer();
    case CommandAction::kUsageError:
      // The argument is repeated as typed, but never a control character of it.
      if (command.culprit != nullptr && command.partner != nullptr) {
        (void)std::fprintf(stderr, "vmonedit: %s: %s %s\n", Printable(command.culprit).text, command.error,
                           command.partner);
      } else if (command.culprit != nullptr) {
        (void)std::fprintf(stderr, "vmonedit: %s: %s\n", Printable(command.culprit).text, command.error);
      } else {
        (void)std::fprintf(stderr, "vmonedit: %s\n", command.error);
      }
      (void)std::fprintf(stderr, "%s   (vmonedit --help tells more)\n", kUsageLine);
      return kExitUsage;
    // These actions print nothing here, and the 0 returned for them does not mean that their work
    // is done.
    case CommandAction::kEdit:
    case CommandAction::kExport:
    case CommandAction::kImport:
    case CommandAction::kCheck:
    case CommandAction::kFind:
    case CommandAction::kDiff:
    case CommandAction::kHistory:
    case CommandAction::kRestore:
      break;
  }
  return 0;
}

bool NamesADirectory(const char* file) {
  // Filled in by a successful SysStat; the order of the tests keeps st_mode from being read after
  // a failure, and a null name ends the test first.
  struct stat st;
  return file != nullptr && SysStat(file, &st) == 0 && S_ISDIR(st.st_mode);
}

int RefuseDirectoryAsTable(const char* file) {
  const PrintableName name = Printable(file);
  (void)std::fprintf(stderr, "vmonedit: %s is a directory; to export %s, use: vmonedit --export - %s\n",
                     name.text, name.text, name.text);
  (void)std::fprintf(stderr, "%s   (vmonedit --help tells more)\n", kUsageLine);
  return kExitUsage;
}

// The change holds for the whole process: relative paths opened afterwards start from DIR, so the
// moment of this call decides which file a relative name means.
bool EnterGameDirectory(const char* game_dir) {
  if (game_dir == nullptr) return true;
  if (SysChdir(game_dir) == 0) return true;
  // Saved at once, because the calls that build and print the message may change errno.
  const int error = errno;
  (void)std::fprintf(stderr, "vmonedit: cannot work in %s: %s\n", Printable(game_dir).text,
                     std::strerror(error));
  return false;
}

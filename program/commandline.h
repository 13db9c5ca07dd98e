// The command line: what the operator asked for, read from argv by a plain
// function that does no I/O, and the answers that end the program before
// the terminal is taken or any file is touched.
//
//   vmonedit [OPTION] [DIR]
//
// DIR is the game's directory (the current one when none is given). At most
// one option, and the modifiers of that option (--dry-run with --import,
// --strict with --check).
// An option's value follows as "--name=VALUE" or as the next
// argument; an optional value only where that argument does not begin with
// "-". After "--" every argument is DIR, even one beginning with "-".
#pragma once

// ===== What can be asked for ===============================================

enum class CommandAction {
  kEdit,        // the editor, in DIR or the current directory
  kHelp,        // print the help on standard output, exit 0
  kVersion,     // print the version on standard output, exit 0
  kExport,      // the monsters as a CSV table, to the value's file or standard output
  kImport,      // a CSV table from the value's file ("-": standard input) into the monster file
  kCheck,       // the monster file's faults, one a line on standard output
  kFind,        // the slots whose names hold the value, one a line on standard output
  kCodes,       // print the table of colour codes on standard output, exit 0
  kDiff,        // what taking the value's monster file in would change, as CSV on standard output
  kHistory,     // the runs that changed the monster file, one a line on standard output
  kRestore,     // the monster file put back as it was before the value's run
  kUsageError,  // print what is wrong and the usage line on standard error, exit 2
};

enum class OptionValue { kNone, kOptional, kRequired };

// One option: a line of the table in commandline.cpp.
struct CommandOption {
  const char* name;          // as typed: "--help"
  CommandAction action;      // what it asks for
  OptionValue value;         // whether a value goes with it
  const char* value_name;    // the value's name in the help ("FILE"); null without one
  const char* help;          // its line in the help
  bool modifier = false;     // it changes what the option of `action` does, and needs that option
  bool empty_value = false;  // an empty value means something; elsewhere it is no value at all
};

// What the command line asked for. The texts point into argv, or are fixed.
struct CommandLine {
  CommandAction action = CommandAction::kEdit;  // what to do
  const char* game_dir = nullptr;               // DIR as given; null for the current directory
  const char* value = nullptr;                  // the option's value; null when none was given
  const char* error = nullptr;                  // with kUsageError: what is wrong ("unknown option")
  const char* culprit = nullptr;                // with kUsageError: the argument at fault, or null
  const char* partner = nullptr;                // with kUsageError: the option a modifier needs, or null
  bool modified = false;                        // the action's modifier was given (--dry-run, --strict)
};

constexpr int kExitUsage = 2;         // the command line was not understood
constexpr int kExitBadDirectory = 3;  // DIR does not exist, is no directory or cannot be entered

// ===== Reading the command line ============================================

// The program's own options.
CommandLine ParseCommandLine(int argc, const char* const* argv);
// The same rules over any table of options.
CommandLine ParseArguments(int argc, const char* const* argv, const CommandOption* options, int option_count);

// ===== Answering it ========================================================

// For kHelp, kVersion, kCodes and kUsageError: prints the help, the version,
// the colour codes, or what is wrong and the usage line, and returns the exit
// code.
int AnswerCommandLine(const CommandLine& command);
// True when `file` names a directory (through symbolic links): an export's
// FILE that is one was meant as DIR.
bool NamesADirectory(const char* file);
// The usage error for that FILE, with the command that exports it; returns 2.
int RefuseDirectoryAsTable(const char* file);
// Makes DIR the current directory; with no DIR, does nothing. On failure
// says why on standard error and returns false.
bool EnterGameDirectory(const char* game_dir);

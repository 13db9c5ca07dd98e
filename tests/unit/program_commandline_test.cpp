// The command line parser: tables of argv and the record each gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/commandline.h"

namespace {

// One command line and the record it must give. In the tables of this type a usage error leaves
// game_dir and value null, even where a directory came before the fault.
struct Case {
  std::vector<const char*> args;  // after the program's name
  CommandAction action;
  const char* game_dir;  // null: none
  const char* value;     // null: none
  const char* culprit;   // with a usage error: the argument named; null: none
};

// Renders the command line for failure messages; the quotes keep an empty argument visible.
std::string Shown(const std::vector<const char*>& args) {
  std::string text = "vmonedit";
  for (const char* a : args) {
    text += " '";
    text += a;
    text += '\'';
  }
  return text;
}

// Makes the checks compare characters instead of pointers, and keeps a missing value apart from an
// empty one: after --give alone the value is null, after --seek= it is an empty string.
std::string Text(const char* s) { return s == nullptr ? "(null)" : s; }

void Check(const Case& c, const CommandLine& got) {
  SCOPED_TRACE(Shown(c.args));
  EXPECT_EQ(got.action, c.action);
  EXPECT_EQ(Text(got.game_dir), Text(c.game_dir));
  EXPECT_EQ(Text(got.value), Text(c.value));
  EXPECT_EQ(Text(got.culprit), Text(c.culprit));
  // Checked in both directions: a usage error must carry a message, and any other action must not.
  EXPECT_EQ(got.error != nullptr, c.action == CommandAction::kUsageError);
}

// Builds argv as main receives it: program name, arguments, then a null pointer. The entries still
// point at the case's strings. Callers pass size() - 1 as the count to leave out the null, so two
// arguments give a vector of 4 and a count of 3.
std::vector<const char*> Argv(const Case& c) {
  std::vector<const char*> argv = {"vmonedit"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  argv.push_back(nullptr);
  return argv;
}

constexpr CommandAction kEdit = CommandAction::kEdit;
constexpr CommandAction kHelp = CommandAction::kHelp;
constexpr CommandAction kVersion = CommandAction::kVersion;
constexpr CommandAction kExport = CommandAction::kExport;
constexpr CommandAction kImport = CommandAction::kImport;
constexpr CommandAction kWrong = CommandAction::kUsageError;

TEST(CommandLine, TheProgramsOwnOptions) {
  // The first -- ends the options, so what follows is a directory even if it starts with a dash. A
  // second -- is then a plain argument: in -- a -- b, a is the directory and the second -- is one
  // too many.
  const Case cases[] = {
      {{}, kEdit, nullptr, nullptr, nullptr},
      {{"/srv/varn"}, kEdit, "/srv/varn", nullptr, nullptr},
      {{"-"}, kEdit, "-", nullptr, nullptr},
      {{"--", "-game"}, kEdit, "-game", nullptr, nullptr},
      {{"--", "--help"}, kEdit, "--help", nullptr, nullptr},
      {{"--help"}, kHelp, nullptr, nullptr, nullptr},
      {{"--version"}, kVersion, nullptr, nullptr, nullptr},
      // help and version are answered whatever DIR is, so it may stand with them
      {{"--help", "/srv/varn"}, kHelp, "/srv/varn", nullptr, nullptr},
      {{"/srv/varn", "--version"}, kVersion, "/srv/varn", nullptr, nullptr},
      {{"--export"}, kExport, nullptr, nullptr, nullptr},
      {{"--export", "-"}, kExport, nullptr, "-", nullptr},
      {{"--export", "out.csv", "/srv/varn"}, kExport, "/srv/varn", "out.csv", nullptr},
      {{"--import", "-"}, kImport, nullptr, "-", nullptr},
      {{"--import=in.csv", "/srv/varn"}, kImport, "/srv/varn", "in.csv", nullptr},
      // everything else is a usage error naming the argument at fault
      {{"--bogus"}, kWrong, nullptr, nullptr, "--bogus"},
      {{"-h"}, kWrong, nullptr, nullptr, "-h"},
      {{"--hel"}, kWrong, nullptr, nullptr, "--hel"},
      {{"--helpx"}, kWrong, nullptr, nullptr, "--helpx"},
      {{"--HELP"}, kWrong, nullptr, nullptr, "--HELP"},
      {{"--help=yes"}, kWrong, nullptr, nullptr, "--help=yes"},
      {{"--help", "--version"}, kWrong, nullptr, nullptr, "--version"},
      {{"--help", "--help"}, kWrong, nullptr, nullptr, "--help"},
      {{"one", "two"}, kWrong, nullptr, nullptr, "two"},
      {{"/srv/varn", "--bogus"}, kWrong, nullptr, nullptr, "--bogus"},
      {{"--", "a", "--", "b"}, kWrong, nullptr, nullptr, "--"},
      {{"--import"}, kWrong, nullptr, nullptr, "--import"},
      {{"--export", "--import", "in.csv"}, kWrong, nullptr, nullptr, "--import"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = Argv(c);
    Check(c, ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data()));
  }
}

// --dry-run changes what --import does, and stands with nothing else.
TEST(CommandLine, AModifierGoesOnlyWithItsOption) {
  // The modifier may stand before or after its option. On a usage error modified is false, even
  // where --import and a first --dry-run were read before the second one failed.
  struct Modified {
    std::vector<const char*> args;
    CommandAction action;
    bool modified;
    const char* culprit;  // with a usage error
  } cases[] = {
      {{"--import", "t.csv", "--dry-run"}, kImport, true, nullptr},
      {{"--dry-run", "--import=t.csv", "/srv/varn"}, kImport, true, nullptr},
      {{"--import", "t.csv"}, kImport, false, nullptr},
      {{"--check"}, CommandAction::kCheck, false, nullptr},
      {{"--check", "/srv/varn"}, CommandAction::kCheck, false, nullptr},
      {{"--dry-run"}, kWrong, false, "--dry-run"},
      {{"--export", "--dry-run"}, kWrong, false, "--dry-run"},
      {{"--check", "--dry-run"}, kWrong, false, "--dry-run"},
      {{"--import", "t.csv", "--dry-run", "--dry-run"}, kWrong, false, "--dry-run"},
      {{"--import", "t.csv", "--dry-run=yes"}, kWrong, false, "--dry-run=yes"},
      {{"--check", "--export"}, kWrong, false, "--export"},
  };
  for (const Modified& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    std::vector<const char*> argv = {"vmonedit"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    const CommandLine got = ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.modified, c.modified);
    EXPECT_EQ(Text(got.culprit), Text(c.culprit));
  }
  // partner names the option that the modifier needs. The count of 2 covers the program name and
  // --dry-run, not the closing null.
  const char* alone[] = {"vmonedit", "--dry-run", nullptr};
  EXPECT_EQ(Text(ParseCommandLine(2, alone).partner), "--import");
}

// Options with values, as an option that reads or writes a file would have.
TEST(CommandLine, OptionsWithValues) {
  // This table replaces the program's own options, so --help is unknown here and gives a usage
  // error. Only --seek sets the last field to true, and only --seek accepts an empty value.
  const CommandOption options[] = {
      {"--give", CommandAction::kHelp, OptionValue::kOptional, "FILE", "optional value"},
      {"--take", CommandAction::kVersion, OptionValue::kRequired, "FILE", "required value"},
      {"--seek", CommandAction::kHelp, OptionValue::kRequired, "TEXT", "may be empty", false, true},
  };
  // A value may be its own argument or follow an equals sign, and for a refused empty value the
  // form decides the culprit: the whole argument --give= in one, the option --give in the other.
  // In --give -- -game the value stays null, -- ends the options and -game becomes the directory.
  const Case cases[] = {
      {{"--give"}, kHelp, nullptr, nullptr, nullptr},
      {{"--give", "out.txt"}, kHelp, nullptr, "out.txt", nullptr},
      {{"--give=out.txt"}, kHelp, nullptr, "out.txt", nullptr},
      // an empty value names no file: a usage error, not a file called ""
      {{"--give="}, kWrong, nullptr, nullptr, "--give="},
      {{"--give", ""}, kWrong, nullptr, nullptr, "--give"},
      {{"--take="}, kWrong, nullptr, nullptr, "--take="},
      {{"--take", ""}, kWrong, nullptr, nullptr, "--take"},
      // ... unless an empty value means something: every name holds ""
      {{"--seek", ""}, kHelp, nullptr, "", nullptr},
      {{"--seek="}, kHelp, nullptr, "", nullptr},
      {{"--give", "out.txt", "/srv/varn"}, kHelp, "/srv/varn", "out.txt", nullptr},
      // an optional value never takes what looks like an option
      {{"--give", "-x"}, kWrong, nullptr, nullptr, "-x"},
      {{"--give", "--", "-game"}, kHelp, "-game", nullptr, nullptr},
      {{"--take", "in.txt"}, kVersion, nullptr, "in.txt", nullptr},
      {{"--take=in.txt", "/srv/varn"}, kVersion, "/srv/varn", "in.txt", nullptr},
      // a required value is taken whatever it looks like
      {{"--take", "-in.txt"}, kVersion, nullptr, "-in.txt", nullptr},
      {{"--take"}, kWrong, nullptr, nullptr, "--take"},
      {{"--give", "a", "--take", "b"}, kWrong, nullptr, nullptr, "--take"},
      {{"--help"}, kWrong, nullptr, nullptr, "--help"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = Argv(c);
    // The 3 is the number of entries in options and must change with that table.
    Check(c, ParseArguments(static_cast<int>(argv.size()) - 1, argv.data(), options, 3));
  }
}

}  // namespace

// vmonedit --find and --diff: questions a sysop asks of the monster file of
// the current directory, answered on standard output without a terminal.
// Each returns the exit code; like --export, they only read the file.
#pragma once

// The slot and the name as shown, one monster a line, of every monster
// whose name holds `text`, letter case aside: the names equal to it first,
// then the rest in slot order. 1, with a line on standard error, when none
// does.
int RunFind(const char* text, const char* game_dir);

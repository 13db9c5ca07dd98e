// The program proper: the monster file check, the main menu and its loop.
#pragma once

// Clears the screen and draws the banner, the menu and the command prompt.
void ShowMainMenu();

// Runs from the file check to the end of the program; never returns.
[[noreturn]] void RunMainProgram();

// True once the run found no monster file at its start and gave its advice.
bool MonsterFileMissingAtStart();

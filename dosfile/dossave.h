// The save's half of the file services, for dosfile.cpp alone: while a
// save is open, DosRewrite, DosWrite and DosClose come here.
#pragma once

#include "console/shortstring.h"
#include "dosfile/dosfile.h"

// Starts a save of that name (DosRewrite); nothing else is open.
void SaveBegin(const ShortString& name, DosPlace place);
bool SaveIsOpen();
void SaveRecord(const unsigned char (&record)[kDosRecordSize], DosPlace place);
// Writes what was gathered and ends the save (DosClose).
void SaveFinish(DosPlace place);
// Gives the open save up, so that the file is as it was.
void SaveAbandon();

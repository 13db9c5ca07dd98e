// What the file services are doing to which file, for the line on standard
// error that follows a runtime error: the file as the operator names it,
// the operation, the system's reason, and what to do. For dosfile/ alone.
#pragma once

#include <sys/types.h>

// The operations that a failure line names; each has its words and its
// advice in dosfail.cpp's table.
enum class DosOperation {
  kNone,           // nothing noted: the line names the file and the reason alone
  kOpenToWrite,    // opening an existing file to read and write, to edit or import
  kOpenToRestore,  // the same, to put a copy of the history back (DosExplainOpensAsRestore)
  kOpenToRead,     // opening it to read only
  kRead,           // reading a record
  kClose,          // closing it
  kSave,           // saving the records, from the create to the close
  kRecover,        // rolling back what a killed save left
};

// From here on a failure names `operation` on the file of `path` (in the
// current directory, or as given).
void NoteOperation(DosOperation operation, const char* path);
// The same on the file noted last, whose name is not copied again: for the
// reads of a file whose open noted it, one a record.
void NoteOperationOnNotedFile(DosOperation operation);
// A read found less than one whole record in a file of `size` bytes.
void NoteShortFile(off_t size);
// The open of the noted file failed with EACCES because the link `link` on
// its way is not followed (dosname.h): the failure's line says so instead
// of the system's reason. "" takes the note back.
void NoteRefusedLink(const char* link);
// An EACCES of the noted file means that it is not the file this run holds
// the edit lock on (DosCheckLockedFile): the line says so. False takes it back.
void NoteReplacedFile(bool replaced);
bool DosReplacedNoted();

// True where a line on standard error would land on the editor's screen:
// what more the file services would say is left out.
bool FailureLinesQuiet();

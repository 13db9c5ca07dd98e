// One case of a field editor's table: the keys typed into a field, and the
// result, the way out, the cursor and the field's characters they must
// leave. The line editor's cases hold text, the number entry's numbers.
#pragma once

#include <ostream>
#include <string>

template <typename Value>
struct KeyScript {
  const char* name;   // the case's name, in the test's name
  Value initial;      // what the field starts with
  int width;          // the field's columns
  std::string keys;   // the key codes typed
  Value result;       // what the editor gives back
  bool escaped;       // left with Escape
  int cursor;         // the cursor's column on return
  std::string field;  // the field's characters on return
};

// A failure names the case, not a dump of the record's bytes.
template <typename Value>
void PrintTo(const KeyScript<Value>& c, std::ostream* os) {
  *os << c.name;
}

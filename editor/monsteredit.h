// The monster edit screen: find a monster by name, then edit its fields in
// place; every change is written to the file at once.
#pragma once

void EditMonster();

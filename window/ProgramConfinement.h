// What the running program may still reach once start-up is done: what the toolkit reads and
// the TCP ports of its three chart addresses; and what its file keeper may: the folders its three
// files live in.
#pragma once

#include "sandbox/Landlock.h"

// The rules for the addresses read from urls.dat.
LandlockRules ProgramRules(bool https);
// The rules of the keeper of the program's files, as the files lie now, links followed.
LandlockRules KeeperRules();

// Confines the program with what the kernel offers; raises Exception when the kernel offers
// Landlock but refuses it.
void ConfineProgram(bool https);

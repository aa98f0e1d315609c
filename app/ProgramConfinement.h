// What the running program may still reach once start-up is done: the folders its three files
// live in, what the toolkit reads, and the TCP ports of its three chart addresses.
#pragma once

#include "platform/Landlock.h"

// The rules for the addresses read from urls.dat and the files as they lie now, links followed.
LandlockRules ProgramRules(bool https);

// Confines the program with what the kernel offers; raises Exception when the kernel offers
// Landlock but refuses it.
void ConfineProgram(bool https);

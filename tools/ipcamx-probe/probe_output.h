// Where the probe's own text goes. The plug-in shares the process's standard
// output, so once the probe has taken that away from it (PluginStdout) the
// probe writes to a stream of its own on the original descriptor.
#pragma once

#include <cstdio>

// The probe's own output: the terminal or file the probe was started with.
FILE* ProbeOut();
// Makes out the probe's own output (nullptr: standard output again).
void SetProbeOut(FILE* out);
// True when the probe's own output is a terminal (a person is watching).
bool ProbeOutIsTerminal();

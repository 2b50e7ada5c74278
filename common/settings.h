// The settings the command line makes; read by the readers and builders.
#pragma once

// 0 quiet, 1 (-v) one line per song, 2 (-V) statistics from every stage.
extern int verbosity;
// -b: a note without an instrument number gets instrument 0 instead of the
// channel's running instrument.
extern int noInstrumentCarry;

#include "common/settings.h"

int verbosity = 0;
int noInstrumentCarry = 0;

// The dat_ module: work on isotime records.
#include "core/isotime.h"

std::atomic<int> dat_timezone_bias{DAT_TZBIAS_UNKNOWN};

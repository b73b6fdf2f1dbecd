// The restore totals record.
#include "records/restore_totals.h"

void Totals::Init() { *this = Totals(); }

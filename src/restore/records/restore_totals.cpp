// The restore totals record.
#include "restore/records/restore_totals.h"

void Totals::Init() { *this = Totals(); }

// The file-name layer's match of local names, lent to the operating-system layer for its
// wildcard deletes (sys_delete), which cannot call up to this layer.
#pragma once

// 1 when the wildcard name `pattern` selects the local file name `name`: both are names of
// the local name space, compared by nam_fmtmatch without flags.
int nam_local_name_matches(const char* pattern, const char* name);

// Installs nam_local_name_matches as the OS layer's matcher (sys_set_local_name_matcher).
void nam_register_local_name_matcher();

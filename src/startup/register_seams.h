// The library's one start-up: where a lower folder reaches a higher one it declares a seam
// (a callback or an interface), and this function registers the higher folder's side of
// every such seam. A program calls it first, before it uses any part of the library; the
// shared test main does the same for every test program. Calling it again puts every seam
// back to the library's own registration. Before any seam it opens /dev/null on each of the
// descriptors 0, 1 and 2 that the program was started without.
#pragma once

void startup_register_seams();

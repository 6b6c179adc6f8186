// Process-level set-up of the desktop executable, done before anything else opens a file.
#pragma once

namespace quillane {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that no file opened later
// (the X connection, a picture) takes one of those numbers and receives what is written to the
// console; and ignores SIGPIPE, so that a reader of standard output that goes away cannot end the
// game: writing to it then merely fails. False when a descriptor could not be opened.
bool prepare_process();

}  // namespace quillane

// Standard input and output as blocking descriptors.
//
// A parent may hand its children a pipe or terminal that it keeps
// non-blocking (O_NONBLOCK) for its own event loop. A read or write on it
// then fails with EAGAIN whenever the other side is slower than this
// process, and the C library takes that for an error: the input would end
// early and the output would be cut. The flag belongs to the open file
// description, which the parent may share and depend on, so it is not
// cleared there: the descriptor is opened anew through /proc/self/fd, which
// for a pipe, FIFO or terminal gives this process a description of its own,
// and that one blocks.
#ifndef TRILACE_BLOCKING_STDIO_H
#define TRILACE_BLOCKING_STDIO_H

// Makes descriptors 0 and 1 blocking where they were not, before any stdio
// call has used them. A descriptor that cannot be opened anew (a socket, a
// system without /proc) is left as it is.
void make_standard_streams_blocking();

#endif

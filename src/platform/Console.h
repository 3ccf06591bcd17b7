// The process's console: whether an output stream is a terminal and how wide it is, and the
// termination signals (SIGINT, SIGTERM) turned into a request a running job polls. The
// signal functions are safe on any thread; the handler itself only sets an atomic flag.
#pragma once

#include <cstdio>

namespace qvx::platform {

// True when the stream writes to a terminal.
bool IsTerminal(std::FILE* stream);

// The terminal's width in columns; 0 when the stream is no terminal or the width is unknown.
int TerminalColumns(std::FILE* stream);

// From now on SIGINT and SIGTERM set the termination request instead of ending the process. A
// second signal after the first ends the process as the signal normally does, so a job that
// no longer answers can still be stopped.
void WatchTerminationSignals();

// True once SIGINT or SIGTERM arrived after WatchTerminationSignals.
bool TerminationRequested();

// Sets the request as a signal would (tests, and callers that stop a job for other reasons).
void RequestTermination();

// Opens /dev/null read-only on each of the standard descriptors 0, 1 and 2 that the process was
// started without, before anything else opens a file: otherwise the first file opened would
// take that number and text meant for standard output would land in it. Writes to such a
// stream then fail as writes to a closed one do. Call first thing in main.
void KeepStandardStreamsTaken();

}  // namespace qvx::platform

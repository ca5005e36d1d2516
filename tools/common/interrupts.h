#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP set a flag that long work polls: it then raises
// Interrupted, and what it wrote is removed on the way out (exit code 130).

#include "runtime/exception.h"

class Interrupted : public Exception {
public:
    Interrupted() : Exception("interrupted") {}
};

// Installs the handlers; called once at the start of a tool.
void CatchInterrupts();

// Raises Interrupted once a signal has come.
void ThrowIfInterrupted();

/*
 * Defines the shared cancellation flag, which starts out as stopped.
 */
#include "proceed.h"

std::int32_t Proceed = 0;

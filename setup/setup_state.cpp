/*
 * Gives the run's shared record its storage, starting from the in-class defaults.
 */
#include "setup_state.h"

SetupStateRecord SetupState;

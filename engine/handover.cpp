/*
 * Defines the single Handover, whose two hooks are null until they are set.
 */
#include "engine/handover.h"

Handover handover;

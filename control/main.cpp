/*
 * Process entry point that hands the arguments to morvanemain and returns its status.
 */
#include "control/morvane.h"

int main(int argc, char* argv[]) { return morvanemain(argc, argv); }

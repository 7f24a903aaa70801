/*
 * Passes the command line to run_tarnvale and exits with the status it returns.
 */
#include <cstdlib>

#include "tarnvale.h"

int main(int argc, char** argv) { std::exit(run_tarnvale(argc, argv)); }

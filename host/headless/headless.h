// The headless front end: the same start-up, machine and command line with no display and
// no audio device, for batch runs and tests.
#pragma once

int headless_main(int argc, char** argv);

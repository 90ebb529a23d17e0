// The program: start-up with the front end embedded in this executable.
#include "tarnwick/shell/run.h"

#ifdef TARNWICK_SERVICE_ADDRESSES_FROM_ENVIRONMENT
#include <cstdio>

#include "tarnwick/github/environment.h"
#endif

int main(int argc, char** argv) {
#ifdef TARNWICK_SERVICE_ADDRESSES_FROM_ENVIRONMENT
  // Only the end-to-end tests' build of the program reads where the
  // code-hosting service is: the page keeps its token under the real host's
  // account, so the shipped program must never send it anywhere else.
  tarnwick::github::configure_from_environment(stderr);
#endif
  tarnwick::shell::run(tarnwick::assets::embedded_frontend(), argc, argv);
}

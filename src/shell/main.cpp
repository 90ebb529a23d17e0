// The program: start-up with the front end embedded in this executable.
#include "tarnwick/shell/run.h"

int main(int argc, char** argv) {
  tarnwick::shell::run(tarnwick::assets::embedded_frontend(), argc, argv);
}

#include "tolbern.h"

int main(int argc, char** argv) { return tolbern_main(argc, argv); }

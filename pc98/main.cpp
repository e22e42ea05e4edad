#include "karsvik.h"

int main(int argc, char** argv) { return pc98::karsvik_main(argc, argv); }

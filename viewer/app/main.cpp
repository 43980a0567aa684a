#include "app/program.h"

int main(int argc, char** argv) { return zolviewer::runViewer(argc, argv); }

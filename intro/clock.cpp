#include "intro/intro_state.h"

double timerSeconds() { return 0.0; }
double randomUnit() { return 0.0; }

// kalvosh: writes the self-test report of the digit-class check into the console.
#include "program/startup.h"

int main() { kalvosh::ConsoleProcessEntry(); }

#pragma once
// The windowed program's entry, called by main(): runs until the program ends and returns its
// exit code.

int gtk_main_entry(int argc, char** argv);

// The program's entry: the GTK shell with the embedded front end.

#include "host/gtk/gtk_main.hpp"

int main(int argc, char** argv) { return gtk_main_entry(argc, argv); }

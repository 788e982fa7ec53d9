#pragma once
// The program's memory as other processes of the same user can reach it.
//
// By default any process of the user (a command the assistant runs among them) may read another
// one's memory through /proc/<pid>/mem, attach to it as a debugger, or read its core file. The
// program holds keys there (the provider keys, the connector secrets, the sign-in store's data
// key), so its processes refuse all of it: keep_memory_private marks the calling process as not
// dumpable, which leaves it to root alone, turns core files off and gives its /proc entries to
// root. The mark is kept over fork and dropped by exec, so every program of ours that holds a
// secret calls it first thing, before any secret is read; the programs it starts are dumpable
// as usual.
//
// A debugger that starts the program itself still traces it (the mark does not end a tracing
// that began before it), and root may still attach.

namespace vellumora {

// True once the calling process is marked (false only when the system refuses the mark).
bool keep_memory_private();

}  // namespace vellumora

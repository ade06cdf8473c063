#pragma once
// Test executables that are also task hosts: started as "--tarea <nombre> ..." they run one of
// their test entries the way the host program runs a module's entry; otherwise their tests.

namespace prueba {

// The test executable's main: with "--tarea <nombre> ...", reads the data folder, registers
// the test's entries with `registrar` and runs the named one (2 and a line on standard error
// for an unknown name); otherwise runs the tests.
int principal_con_tareas(int argc, char** argv, void (*registrar)());

// True and the entry's exit code in `codigo` when the arguments name a task; false otherwise.
bool correr_tarea(int argc, char** argv, void (*registrar)(), int& codigo);

}  // namespace prueba

#pragma once
// A port for a test server of our own.

namespace prueba {

// A port on 127.0.0.1 that the system just handed out and nobody holds: tests that start the
// program on a port of their own take it from here, so two tests running at once never meet.
int puerto_libre();

}  // namespace prueba

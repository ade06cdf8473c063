#pragma once
// Test support (tests and benchmarks only): a scripted HTTP or HTTPS server on 127.0.0.1 at a
// free port, standing in for the public history services. Each path answers from its script
// (status sequences, bodies, delays, redirections, a body cut short) or from a handler;
// every request is logged with its path, query and headers and the number in flight.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "download/tests/autoridad_prueba.hpp"

namespace descargar::prueba {

struct Respuesta {
    int estado = 200;
    std::string cuerpo;
    std::string tipo = "application/octet-stream";
    double demora = 0;       // seconds of silence before the answer (cut short when the server stops)
    std::string ubicacion;   // "Location" header, for redirections
    bool cortada = false;    // announces the whole body, sends half of it and closes
    std::size_t anunciado = 0;  // when not 0: announces this many bytes, sends none and closes
    std::vector<std::pair<std::string, std::string>> cabeceras;
};

// Shorthands: an answer with a status only, a body with 200, a redirection.
Respuesta estado(int codigo);
Respuesta cuerpo(std::string datos, std::string tipo = "application/octet-stream");
Respuesta redireccion(std::string a, int codigo = 302);

struct Peticion {
    std::string camino;    // path, without the query
    std::string consulta;  // raw text after "?", empty when none
    std::vector<std::pair<std::string, std::string>> cabeceras;
    int en_vuelo = 0;      // requests being served when this one arrived, itself included
    double inicio = 0, fin = 0;  // steady-clock seconds
    // The value of a header (names compare without case); empty when absent.
    std::string cabecera(const std::string& nombre) const;
};

class ServidorPrueba {
public:
    // Plain HTTP.
    ServidorPrueba();
    // HTTPS with a certificate for `nombre` signed by `autoridad`.
    ServidorPrueba(const AutoridadPrueba& autoridad, const std::string& nombre);
    ~ServidorPrueba();
    ServidorPrueba(const ServidorPrueba&) = delete;
    ServidorPrueba& operator=(const ServidorPrueba&) = delete;

    int puerto() const;
    // "http://127.0.0.1:<puerto>" or "https://…", without a trailing slash.
    std::string base() const;

    // The answers of `camino`, one per request in order; the last one repeats.
    void guion(const std::string& camino, std::vector<Respuesta> respuestas);
    // Answers the paths without a script (404 when there is no handler). Runs on the server's
    // threads, so it must be safe to call concurrently.
    void manejador(std::function<Respuesta(const Peticion&)> f);

    std::vector<Peticion> peticiones() const;
    std::size_t cuantas(const std::string& camino) const;
    int max_en_vuelo() const;
    // Empties the log and the in-flight maximum (scripts keep their position).
    void olvidar();

private:
    struct Estado;
    std::unique_ptr<Estado> e_;
};

}  // namespace descargar::prueba

#pragma once
// The CPU throttle: a generator task holds its whole process to a share of one core by
// measuring itself around every laboratory run, chance test and JSON write, and sleeping
// just long enough. Nothing limits the process from outside.
#include <functional>
#include <mutex>
#include <optional>

#include "generator/lab/frenado.hpp"

namespace generador {

// CPU seconds a window must hold before a wait is computed.
inline constexpr double VENTANA_CPU = 0.05;
// Longest single sleep: a share computed from one huge window never parks the task for long.
inline constexpr double ESPERA_MAXIMA = 10.0;

// The clocks the throttle reads: process CPU seconds (all threads), steady seconds for elapsed
// time, and the sleep. Tests inject their own.
struct RelojesFreno {
    std::function<double()> cpu;
    std::function<double()> pared;
    std::function<void(double)> dormir;
};
RelojesFreno relojes_sistema();

class Freno {
public:
    explicit Freno(RelojesFreno relojes = relojes_sistema());

    // Share of one core. 1 or more, zero, negative or not a number: no throttle.
    void fijar_tope(double tope);
    double tope() const;
    // Measures and sleeps when the process is ahead of its share.
    void frenar();
    // Whether a mark has been taken.
    bool midiendo() const;

private:
    RelojesFreno relojes_;
    mutable std::mutex m_;
    double tope_ = 1.0;
    std::optional<double> cpu_, pared_;
};

// Whether a share throttles at all.
bool tope_activo(double tope);

// The process's throttle. It measures only once limitar() has armed it; then the
// laboratory's frenar() (lab/frenado.hpp) measures with it.
Freno& FRENO();
// Sets the share (also TOPE_CPU) and, once per process, arms the throttle and installs the
// throttled JSON writer of the store. The generator's laboratories measure around their runs
// and chance tests while armed.
void limitar(double tope);
bool limitado();

}  // namespace generador

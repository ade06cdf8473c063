/*
 * Holds the process to a share of one core by comparing CPU time with elapsed time since a stored
 * mark and sleeping off the excess. limitar sets the share and, the first time, installs hooks so
 * that laboratory runs and JSON writes pass through the one Freno returned by FRENO.
 */
#include "generator/bucle/freno.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/plataforma.hpp"
#include "generator/banco/almacen.hpp"
#include "generator/bucle/modulo.hpp"

namespace generador {

namespace {

std::atomic<bool> armado{false};
std::once_flag instalado;

}  // namespace

RelojesFreno relojes_sistema() {
    return {[] { return comun::tiempo_cpu(); }, [] { return comun::reloj_monotono(); },
            [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }};
}

bool tope_activo(double tope) { return std::isfinite(tope) && tope > 0 && tope < 1; }

Freno::Freno(RelojesFreno relojes) : relojes_(std::move(relojes)) {}

void Freno::fijar_tope(double tope) {
    std::lock_guard guarda(m_);
    tope_ = tope;
}

double Freno::tope() const {
    std::lock_guard guarda(m_);
    return tope_;
}

bool Freno::midiendo() const {
    std::lock_guard guarda(m_);
    return cpu_.has_value();
}

void Freno::frenar() {
    // The lock is held through the sleep: the share is the process's, so a second thread
    // waits its turn rather than measuring the same window again.
    std::lock_guard guarda(m_);
    if (!tope_activo(tope_)) return;
    const double cpu = relojes_.cpu();
    const double pared = relojes_.pared();
    if (!cpu_) {
        cpu_ = cpu;
        // The first call only sets the mark, as there is no window to measure yet.
        pared_ = pared;
        return;
    }
    const double usado = cpu - *cpu_;
    // The mark stays put, so short bursts add up until they are long enough to measure.
    if (usado < VENTANA_CPU) return;
    const double pasado = pared - *pared_;
    // With a share of 0.5, 0.1 s of CPU should span 0.2 s; if 0.12 s have passed, it sleeps 0.08
    // s.
    const double espera = std::min(usado / tope_ - pasado, ESPERA_MAXIMA);
    if (espera > 0) relojes_.dormir(espera);
    // Read again after the sleep, so the next window does not count it as elapsed time.
    cpu_ = relojes_.cpu();
    pared_ = relojes_.pared();
}

Freno& FRENO() {
    static Freno freno;
    return freno;
}

void limitar(double tope) {
    fijar_TOPE_CPU(tope);
    FRENO().fijar_tope(tope);
    std::call_once(instalado, [] {
        fijar_escritor([](const std::filesystem::path&, const std::function<void()>& escribir) {
            // Measured on both sides: first the work leading up to the write, then the write
            // itself.
            frenar();
            escribir();
            frenar();
        });
        instalar_frenado([] { FRENO().frenar(); });
        armado.store(true);
    });
}

bool limitado() { return armado.load(); }

}  // namespace generador

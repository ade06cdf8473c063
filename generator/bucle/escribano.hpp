#pragma once
// One job at a time on a thread of its own: the loop hands a generation's status and bank
// write over and waits for it only when it next needs what the write read, so the write
// overlaps the next generation's scoring and breeding. Without a thread (a run on one
// worker) the job runs at once; either way its failure reaches whoever waits for it.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace generador {

class Escribano {
public:
    // `hilo`: whether the jobs run on a thread of their own.
    explicit Escribano(bool hilo);
    // Waits for the job in flight (its failure is dropped) and stops the thread.
    ~Escribano();
    Escribano(const Escribano&) = delete;
    Escribano& operator=(const Escribano&) = delete;

    // Starts `trabajo`; the one before must have been waited for.
    void encargar(std::function<void()> trabajo);
    // Whether a job was handed and not yet waited for.
    bool pendiente() const { return pendiente_; }
    // Waits for the job handed, if any; its failure reaches the caller.
    void esperar();

private:
    void correr();

    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> trabajo_;  // set while the thread has a job to take
    bool hecho_ = true;
    bool parar_ = false;
    bool pendiente_ = false;  // the loop's own view: a job handed and not waited for
    std::exception_ptr fallo_;
    std::optional<std::thread> hilo_;
};

}  // namespace generador

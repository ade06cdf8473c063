#pragma once
// Test support: a random walk of hourly closes served as Binance's monthly archives from a
// local server, and the same walk as a broker server stamps it.
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/azar.hpp"
#include "common/numeros.hpp"
#include "common/plataforma.hpp"
#include "download/modulo.hpp"
#include "download/tests/fuentes_prueba.hpp"
#include "download/tests/servidor_prueba.hpp"
#include "relojes.hpp"

namespace prueba {

struct Paseo {
    std::vector<std::int64_t> utc;
    std::vector<double> cierre;
};

// Hourly closes from `desde` for `horas` hours, from a seeded generator.
inline Paseo paseo(std::int64_t desde, std::size_t horas, std::uint64_t semilla) {
    comun::Azar azar(semilla);
    Paseo p;
    double c = 1.1;
    for (std::size_t i = 0; i < horas; ++i) {
        c *= std::exp(azar.normal(0, 0.001));
        p.utc.push_back(desde + static_cast<std::int64_t>(i) * 3600);
        p.cierre.push_back(comun::redondear(c, 5));
    }
    return p;
}

// The walk's times as a server on (w, regla) stamps them.
inline std::vector<std::int64_t> sellado(const Paseo& p, int w, const std::string& regla) {
    std::vector<std::int64_t> t;
    for (auto u : p.utc) t.push_back(a_servidor(u, w, regla));
    return t;
}

// A local stand-in of Binance's archive serving `par`'s months of the walk (others: 404), and
// the download settings pointed at it while it lives.
class BinanceLocal {
public:
    BinanceLocal(const std::string& par, const Paseo& p) {
        std::map<std::string, std::string> csv;
        for (std::size_t i = 0; i < p.utc.size(); ++i) {
            using namespace std::chrono;
            const year_month_day ymd{sys_days(days(p.utc[i] / 86400))};
            char mes[16];
            std::snprintf(mes, sizeof mes, "%04d-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
            const std::string c = comun::repr(p.cierre[i]);
            csv[mes] += std::to_string(p.utc[i] * 1000) + "," + c + "," + c + "," + c + "," + c + ",1.0," +
                        std::to_string(p.utc[i] * 1000 + 3599999) + ",0,0,0,0,0\n";
        }
        for (const auto& [mes, texto] : csv) {
            const std::string nombre = par + "-1h-" + mes;
            archivos_["/data/spot/monthly/klines/" + par + "/1h/" + nombre + ".zip"] = descargar::prueba::zip(nombre + ".csv", texto);
        }
        srv_.manejador([this](const descargar::prueba::Peticion& q) {
            auto it = archivos_.find(q.camino);
            return it == archivos_.end() ? descargar::prueba::estado(404) : descargar::prueba::cuerpo(it->second);
        });
        apuntar(srv_.base());
    }
    ~BinanceLocal() { apuntar(""); }
    BinanceLocal(const BinanceLocal&) = delete;
    BinanceLocal& operator=(const BinanceLocal&) = delete;

    descargar::prueba::ServidorPrueba& servidor() { return srv_; }
    // Paths asked, sorted.
    std::vector<std::string> pedidos() const {
        std::vector<std::string> r;
        for (const auto& q : srv_.peticiones()) r.push_back(q.camino);
        std::sort(r.begin(), r.end());
        return r;
    }

private:
    static void apuntar(const std::string& base) {
        comun::fijar_entorno("ORVANTA_URL_BINANCE_DATOS", base);
        descargar::iniciar();
        descargar::reiniciar();
    }
    std::map<std::string, std::string> archivos_;  // read-only once the server answers
    descargar::prueba::ServidorPrueba srv_;
};

}  // namespace prueba
